# The row timeline beside libxmp's and libopenmpt's (test-only oracles, from ./test.sh's
# packages). Without them the check is not built.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(MODE13_OPENMPT QUIET IMPORTED_TARGET libopenmpt)
  pkg_check_modules(MODE13_XMP QUIET IMPORTED_TARGET libxmp)
endif()
if(MODE13_OPENMPT_FOUND AND MODE13_XMP_FOUND)
  mode13_test(music_peer_tests peer_timeline.cpp peer_timeline_test.cpp)
  target_link_libraries(music_peer_tests PRIVATE PkgConfig::MODE13_OPENMPT PkgConfig::MODE13_XMP)
else()
  message(STATUS "libopenmpt or libxmp not found: the peer timeline check is not built")
endif()
