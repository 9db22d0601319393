# The module compiler's readers: score text and WAV instruments.
mode13_fuzz(fuzz_modc_score modc_score_fuzz.cpp)
target_link_libraries(fuzz_modc_score PRIVATE mode13_modc)
mode13_fuzz(fuzz_modc_wav modc_wav_fuzz.cpp)
target_link_libraries(fuzz_modc_wav PRIVATE mode13_modc)
