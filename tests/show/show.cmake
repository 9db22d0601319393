mode13_test(show_tests show_test.cpp)
