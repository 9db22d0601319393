mode13_test(helix_tests helix_test.cpp)
