# The tray in the notification area and the toasts, under wine (a display
# is needed: the tests open the tray's menu).
add_executable(windows_tray_test tray_test.cpp notifier_test.cpp)
target_include_directories(windows_tray_test PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(windows_tray_test PRIVATE harrowlight_windows harrowlight_tray GTest::gtest GTest::gtest_main)
gtest_discover_tests(windows_tray_test PROPERTIES LABELS unit)
