mode13_test(startup_tests startup_test.cpp)
