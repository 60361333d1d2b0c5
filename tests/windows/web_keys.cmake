# The keys the program takes from its views and the failed-load statuses
# (src/platform/windows/web_keys.h, webview2/navigation.h against
# rules/web_engine.h), under wine. Included from tests/windows/CMakeLists.txt.
add_executable(unit_windows_web_keys web_keys_test.cpp)
target_link_libraries(unit_windows_web_keys PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
gtest_discover_tests(unit_windows_web_keys DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)
