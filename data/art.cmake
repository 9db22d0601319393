# The pictures, the texture, the sprite frames and the square-root table, made into the data
# folder by mode13-artmake at every build where its sources changed.
set(MODE13_ART_FILES
  ${MODE13_DATA_DIR}/squaroot.tbl ${MODE13_DATA_DIR}/mess.tga
  ${MODE13_DATA_DIR}/zen1.pcx ${MODE13_DATA_DIR}/master.pcx
  ${MODE13_DATA_DIR}/auvod.pcx ${MODE13_DATA_DIR}/never.pcx
  ${MODE13_DATA_DIR}/diemdzi.spr ${MODE13_DATA_DIR}/diemdzi1.spr
  ${MODE13_DATA_DIR}/diemdzi2.spr ${MODE13_DATA_DIR}/diemdzi3.spr)
add_custom_command(OUTPUT ${MODE13_ART_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MODE13_DATA_DIR}
  COMMAND mode13-artmake ${MODE13_DATA_DIR}
  DEPENDS mode13-artmake
  COMMENT "Making the pictures, texture, sprite frames and square-root table")
add_custom_target(mode13_art DEPENDS ${MODE13_ART_FILES})
add_dependencies(mode13_data mode13_art)

# Previews of every picture under each palette the show gives it (PPM), into previews/.
add_custom_target(mode13_art_previews
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/previews/files
  COMMAND mode13-artmake ${CMAKE_BINARY_DIR}/previews/files ${CMAKE_BINARY_DIR}/previews
  DEPENDS mode13-artmake)
