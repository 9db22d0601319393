# The two modules of the show: mode13-synth makes the instruments (WAV files in the build
# tree), mode13-modc compiles each score with them into ${MODE13_DATA_DIR}.
add_executable(mode13-synth
  ${CMAKE_CURRENT_LIST_DIR}/music/synth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/music/instruments.cpp
)
target_link_libraries(mode13-synth PRIVATE mode13_modc)

set(MODE13_INSTRUMENT_DIR ${CMAKE_BINARY_DIR}/data/music/instruments)
add_custom_command(
  OUTPUT ${MODE13_INSTRUMENT_DIR}/instruments.stamp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MODE13_INSTRUMENT_DIR}
  COMMAND mode13-synth ${MODE13_INSTRUMENT_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${MODE13_INSTRUMENT_DIR}/instruments.stamp
  DEPENDS mode13-synth
  COMMENT "Synthesising the instruments"
  VERBATIM)

set(_mode13_modules)
foreach(_module demomod brutal)
  set(_score ${CMAKE_CURRENT_LIST_DIR}/music/${_module}.score)
  add_custom_command(
    OUTPUT ${MODE13_DATA_DIR}/${_module}.mod
    COMMAND mode13-modc --samples ${MODE13_INSTRUMENT_DIR} ${_score} ${MODE13_DATA_DIR}/${_module}.mod
    DEPENDS mode13-modc ${_score} ${MODE13_INSTRUMENT_DIR}/instruments.stamp
    COMMENT "Compiling ${_module}.mod"
    VERBATIM)
  list(APPEND _mode13_modules ${MODE13_DATA_DIR}/${_module}.mod)
endforeach()
add_custom_target(mode13_music DEPENDS ${_mode13_modules})
add_dependencies(mode13_data mode13_music)
