target_sources(mode13_system PRIVATE warps.cpp)
