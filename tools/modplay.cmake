# mode13-modplay: any four-channel MOD through the show's player, live or into a WAV file.
add_executable(mode13-modplay modplay/main.cpp)
target_link_libraries(mode13-modplay PRIVATE mode13_system)
if(MODE13_REALTIME)
  target_link_libraries(mode13-modplay PRIVATE mode13_realtime)
  target_compile_definitions(mode13-modplay PRIVATE MODE13_MODPLAY_LIVE=1)
endif()
