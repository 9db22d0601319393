# The real-time back end's pieces, and the window fixture the window scripts drive.
if(MODE13_REALTIME)
  mode13_test(realtime_test realtime_test.cpp)
  target_link_libraries(realtime_test PRIVATE mode13_realtime)

  add_executable(mode13-window-pattern window_pattern.cpp)
  target_link_libraries(mode13-window-pattern PRIVATE mode13_system mode13_realtime)
endif()
