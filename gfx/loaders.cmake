target_sources(mode13_system PRIVATE loaders.cpp)
