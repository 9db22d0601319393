target_sources(mode13_system PRIVATE
  scene_loop.cpp
  services.cpp
  startup.cpp
)

# mode13: the show.
add_executable(mode13 main.cpp)
target_link_libraries(mode13 PRIVATE mode13_system mode13_live)
add_dependencies(mode13 mode13_data)
