target_sources(mode13_platform PRIVATE gus.cpp)
