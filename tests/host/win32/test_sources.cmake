# The Windows host's test program, one file per line and sorted: built by CMakeLists.txt here (the
# cross build) and read for its test cases by wine_tests.cmake. A file in no list stops the
# configure step of the main build.
set(VELLUMAR_WIN32_TEST_SOURCES
  command_line_wintest.cpp
  console_wintest.cpp
  host_program_wintest.cpp
  resources_wintest.cpp
  win32_window_wintest.cpp
)
set(VELLUMAR_WIN32_TEST_SUPPORT
  win32_test_support.cpp
)
