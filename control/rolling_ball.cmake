target_sources(mode13_system PRIVATE rolling_ball.cpp)
