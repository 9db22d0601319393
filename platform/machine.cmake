target_sources(mode13_platform PRIVATE
  bus.cpp
  clock.cpp
  files.cpp
  heap.cpp
  keyboard.cpp
  machine.cpp
  pc.cpp
  pic.cpp
  picture.cpp
  pit.cpp
  vga_bios.cpp
  vga_dac.cpp
  vga_status.cpp
  virtual_backend.cpp
)
