target_sources(mode13_system PRIVATE cube.cpp)
