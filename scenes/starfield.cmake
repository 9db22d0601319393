target_sources(mode13_system PRIVATE starfield.cpp)
