# mode13-modplay: any four-channel MOD through the show's player, live or into a WAV file.
add_executable(mode13-modplay modplay/main.cpp)
target_link_libraries(mode13-modplay PRIVATE mode13_system mode13_live)
