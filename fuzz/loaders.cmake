# The readers of the pictures and the texture.
mode13_fuzz(fuzz_pcx pcx_fuzz.cpp)
mode13_fuzz(fuzz_tga tga_fuzz.cpp)
