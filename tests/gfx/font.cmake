mode13_test(font_test font_test.cpp)
