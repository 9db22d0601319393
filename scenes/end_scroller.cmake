target_sources(mode13_system PRIVATE end_scroller.cpp)
