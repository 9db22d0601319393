mode13_test(starfield_tests starfield_test.cpp)
