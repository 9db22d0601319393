target_sources(mode13_system PRIVATE helix.cpp)
