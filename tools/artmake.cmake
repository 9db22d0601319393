# mode13-artmake: the picture makers' kit (tools/artmake/) and the pictures made with it
# (data/art/). Built with strict floating point, so that every build makes the same bytes.
add_executable(mode13-artmake
  artmake/art.cpp
  artmake/main.cpp
  ${CMAKE_SOURCE_DIR}/data/art/auvod.cpp
  ${CMAKE_SOURCE_DIR}/data/art/common.cpp
  ${CMAKE_SOURCE_DIR}/data/art/master.cpp
  ${CMAKE_SOURCE_DIR}/data/art/never.cpp
  ${CMAKE_SOURCE_DIR}/data/art/previews.cpp
  ${CMAKE_SOURCE_DIR}/data/art/texture.cpp
  ${CMAKE_SOURCE_DIR}/data/art/zen.cpp
)
target_compile_options(mode13-artmake PRIVATE -ffp-contract=off -fno-fast-math)
