# The tray in the notification area and the toasts, under wine. The tests
# open the tray's menu and need the notification area, so they run with a
# display of their own (with-display), as one test.
add_executable(windows_tray_test "${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/notifier_test.cpp")
target_include_directories(windows_tray_test PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(windows_tray_test PRIVATE harrowlight_windows harrowlight_tray GTest::gtest GTest::gtest_main
                      ssp)  # -fstack-protector-strong and _FORTIFY_SOURCE need libssp at link
add_test(NAME windows_tray
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/with-display" "${PROJECT_BINARY_DIR}/wine-prefix" $<TARGET_FILE:windows_tray_test>)
set_tests_properties(windows_tray PROPERTIES LABELS unit TIMEOUT 120)
