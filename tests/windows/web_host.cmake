# The window shell (src/platform/windows: web host, windows, UI thread,
# timers, taskbar overlay) under wine, with an engine of the test's own
# behind engine.h. Included from tests/windows/CMakeLists.txt.
#
# wine makes windows only with a display: each test runs with an Xvfb of
# its own.
add_executable(unit_windows_web_host web_host_test.cpp)
target_link_libraries(unit_windows_web_host PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
set_target_properties(unit_windows_web_host PROPERTIES CROSSCOMPILING_EMULATOR
  "xvfb-run;-a;${CMAKE_CROSSCOMPILING_EMULATOR}")
gtest_discover_tests(unit_windows_web_host DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)
