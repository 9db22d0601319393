mode13_test(cube_tests cube_test.cpp)
