mode13_test(warps_tests warps_test.cpp)
