mode13_test(gus_device_tests gus_test.cpp)
