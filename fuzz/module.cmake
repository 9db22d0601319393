# LoadModule, then a few hundred ticks of the sequencer and the mixer on what it loaded.
mode13_fuzz(module module_fuzz.cpp)
