target_sources(mode13_system PRIVATE timeline.cpp)
