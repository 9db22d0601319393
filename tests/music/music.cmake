mode13_test(music_tests
  module_test.cpp
  sequencer_test.cpp
  sb_mixer_test.cpp
  player_test.cpp
  sound_devices_test.cpp
)
