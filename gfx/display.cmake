target_sources(mode13_system PRIVATE display.cpp)
