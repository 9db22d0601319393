# The real-time back end: the window, the sound and the keys on SDL2. The only SDL user.
if(MODE13_REALTIME)
  find_package(PkgConfig REQUIRED)
  find_package(Threads REQUIRED)
  pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
  add_library(mode13_realtime STATIC
    realtime/audio_out.cpp
    realtime/bios_keys.cpp
    realtime/live.cpp
    realtime/realtime_backend.cpp
  )
  target_link_libraries(mode13_realtime PUBLIC mode13_platform PkgConfig::SDL2 Threads::Threads)
  # Only to tell whether a window manager runs (SDL's X11 back end brings libX11 with it).
  pkg_check_modules(X11 QUIET IMPORTED_TARGET x11)
  if(X11_FOUND)
    target_link_libraries(mode13_realtime PRIVATE PkgConfig::X11)
    target_compile_definitions(mode13_realtime PRIVATE MODE13_X11=1)
  endif()
  add_library(mode13_live ALIAS mode13_realtime)
else()
  # The programs link the same name; here it says there is no window and no sound.
  add_library(mode13_live STATIC live_none.cpp)
  target_link_libraries(mode13_live PUBLIC mode13_platform)
endif()
