# LoadModule, then a few hundred ticks of the sequencer and the mixer on what it loaded; and
# the same module loaded onto the Gravis Ultrasound and played there.
mode13_fuzz(module module_fuzz.cpp)
mode13_fuzz(fuzz_gus_module gus_module_fuzz.cpp)
