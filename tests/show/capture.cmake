# mode13-capture run as a program: its options, errors and a short recording.
if(TARGET mode13-capture)
  mode13_test(capture_tests capture_test.cpp)
  add_dependencies(capture_tests mode13-capture)
endif()
