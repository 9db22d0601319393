# The module compiler's tests, and the tests of the show's two modules as the build makes them.
mode13_test(modc_test modc_test.cpp)
target_link_libraries(modc_test PRIVATE mode13_modc)
add_dependencies(modc_test mode13-modc)

mode13_test(music_data_test music_data_test.cpp ${CMAKE_SOURCE_DIR}/data/music/instruments.cpp)
add_dependencies(music_data_test mode13-synth mode13-modc mode13-modplay)
# libopenmpt is the peer player the renders are compared with (installed for the tests only).
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(OPENMPT QUIET IMPORTED_TARGET libopenmpt)
endif()
if(OPENMPT_FOUND)
  target_link_libraries(music_data_test PRIVATE PkgConfig::OPENMPT)
  target_compile_definitions(music_data_test PRIVATE MODE13_HAVE_OPENMPT=1)
else()
  message(STATUS "libopenmpt not found: the modules are not checked against it (./test.sh installs it)")
endif()
