mode13_test(display_tests display_test.cpp)
