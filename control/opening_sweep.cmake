target_sources(mode13_system PRIVATE opening_sweep.cpp)
