# The real-time back end: the window, the sound and the keys on SDL2. The only SDL user.
if(MODE13_REALTIME)
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  add_library(mode13_realtime STATIC
    realtime/audio_out.cpp
    realtime/bios_keys.cpp
    realtime/realtime_backend.cpp
  )
  target_link_libraries(mode13_realtime PUBLIC mode13_platform PkgConfig::SDL2 Threads::Threads)
endif()
