mode13_test(platform_tests machine_test.cpp)
mode13_test(wav_tests wav_test.cpp)
