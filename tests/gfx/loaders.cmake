mode13_test(loaders_tests loaders_test.cpp)
add_dependencies(loaders_tests mode13-artmake)
