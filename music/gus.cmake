# The Gravis Ultrasound driver.
target_sources(mode13_system PRIVATE gus.cpp)
