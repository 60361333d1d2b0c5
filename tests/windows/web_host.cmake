# The window shell (src/platform/windows: web host, windows, UI thread,
# timers, taskbar overlay) under wine, with an engine of the test's own
# behind engine.h. Included from tests/windows/CMakeLists.txt.
#
# wine makes windows only with a display, and the shared prefix's server
# has none: each test runs in a copy of the prefix with a server and an Xvfb
# of its own (with-display), on a screen smaller than the largest window the
# tests ask for.
add_executable(unit_windows_web_host web_host_test.cpp)
target_link_libraries(unit_windows_web_host PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
set_target_properties(unit_windows_web_host PROPERTIES CROSSCOMPILING_EMULATOR
  "${CMAKE_COMMAND};-E;env;HL_WINE_SCREEN=640x480x24;${CMAKE_CURRENT_LIST_DIR}/with-display;${PROJECT_BINARY_DIR}/wine-prefix")
gtest_discover_tests(unit_windows_web_host DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)
