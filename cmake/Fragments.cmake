# Each folder's build is the sum of its fragments: one <piece>.cmake file per piece of the
# system (a Part's sources, a program, a test group), so that pieces land independently.
macro(mode13_include_fragments)
  file(GLOB _mode13_fragments CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT _mode13_fragments)
  foreach(_fragment IN LISTS _mode13_fragments)
    include(${_fragment})
  endforeach()
endmacro()
