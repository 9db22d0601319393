target_sources(mode13_system PRIVATE
  scene_loop.cpp
  services.cpp
  startup.cpp
)

# mode13: the show.
add_executable(mode13 main.cpp)
target_link_libraries(mode13 PRIVATE mode13_system)
add_dependencies(mode13 mode13_data)
# In the window of the real-time back end when it is built.
if(MODE13_REALTIME)
  target_link_libraries(mode13 PRIVATE mode13_realtime)
  target_compile_definitions(mode13 PRIVATE MODE13_WINDOW=1)
endif()
