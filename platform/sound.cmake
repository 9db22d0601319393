# The sound hardware: the Sound Blaster DSP, the port DAC, their analogue output, the cards
# of our PC, and the WAV writer of the virtual-time back end.
target_sources(mode13_platform PRIVATE
  dac_stream.cpp
  port_dac.cpp
  sound_blaster.cpp
  sound_cards.cpp
  output_file.cpp
  wav.cpp
)
