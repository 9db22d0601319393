# The music player: loader, sequencer, Sound Blaster and port DAC mixer, player control.
target_sources(mode13_system PRIVATE
  module.cpp
  player.cpp
  sb_mixer.cpp
  sequencer.cpp
)
