mode13_test(raster_tests raster_test.cpp)
