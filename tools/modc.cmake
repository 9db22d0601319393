# The module compiler: score text and WAV instruments -> four-channel "M.K." module.
add_library(mode13_modc STATIC
  ${CMAKE_CURRENT_LIST_DIR}/modc/module.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modc/score.cpp
  ${CMAKE_CURRENT_LIST_DIR}/modc/wav.cpp
)
# The one WAV format of the project (platform/wav.h) writes the instruments' files.
target_link_libraries(mode13_modc PUBLIC mode13_platform)
add_executable(mode13-modc ${CMAKE_CURRENT_LIST_DIR}/modc/main.cpp)
target_link_libraries(mode13-modc PRIVATE mode13_modc)
