mode13_test(platform_tests machine_test.cpp)
