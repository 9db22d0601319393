# song_state.cpp is the library's first source (top-level CMakeLists.txt).
