# mode13-capture: the show in virtual time, recorded (video through ffmpeg, PNG, WAV, trace).
find_package(PNG)
if(PNG_FOUND)
  add_executable(mode13-capture
    capture/capture.cpp
    capture/png_writer.cpp
    capture/sound_track.cpp
  )
  target_link_libraries(mode13-capture PRIVATE mode13_system PNG::PNG)
  add_dependencies(mode13-capture mode13_data)
endif()
