mode13_test(music_tests
  module_test.cpp
  sequencer_test.cpp
  sb_mixer_test.cpp
  player_test.cpp
  sound_devices_test.cpp
)

# mode13-modplay as a program.
mode13_test(modplay_tests modplay_test.cpp)
add_dependencies(modplay_tests mode13-modplay)
