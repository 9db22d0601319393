mode13_test(trig_tests trig_test.cpp)
