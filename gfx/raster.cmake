target_sources(mode13_system PRIVATE raster.cpp trig.cpp)
