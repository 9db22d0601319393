mode13_test(timeline_tests timeline_test.cpp)
