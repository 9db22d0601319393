mode13_test(gus_tests gus_test.cpp)
