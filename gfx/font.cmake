target_sources(mode13_system PRIVATE font.cpp)
