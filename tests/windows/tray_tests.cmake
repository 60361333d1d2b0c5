# The tray in the notification area and the toasts, under wine. The tray's
# tests open its menu and need the notification area, so they run with a
# display of their own (with-display), as one test; the toasts' tests and
# the tray without a display run in the shared prefix, whose server has no
# display.
# The program's icon as icon group 32512, as the program carries it.
set(_tray_test_rc "${CMAKE_CURRENT_BINARY_DIR}/tray_test_icon.rc")
file(WRITE "${_tray_test_rc}" "32512 ICON \"${HARROWLIGHT_ICO}\"\n")
add_custom_command(OUTPUT "${CMAKE_CURRENT_BINARY_DIR}/tray_test_icon.o"
                   COMMAND "${CMAKE_RC_COMPILER}" -O coff -i "${_tray_test_rc}" -o "${CMAKE_CURRENT_BINARY_DIR}/tray_test_icon.o"
                   DEPENDS "${HARROWLIGHT_ICO}" "${_tray_test_rc}")
add_executable(windows_tray_test "${CMAKE_CURRENT_LIST_DIR}/tray_test.cpp" "${CMAKE_CURRENT_LIST_DIR}/notifier_test.cpp"
                                 "${CMAKE_CURRENT_BINARY_DIR}/tray_test_icon.o")
target_include_directories(windows_tray_test PRIVATE "${CMAKE_CURRENT_LIST_DIR}")
add_dependencies(windows_tray_test harrowlight_icons)
target_link_libraries(windows_tray_test PRIVATE harrowlight_windows harrowlight_tray GTest::gtest GTest::gtest_main)
add_test(NAME windows_tray
         COMMAND "${CMAKE_CURRENT_LIST_DIR}/with-display" "${PROJECT_BINARY_DIR}/wine-prefix" $<TARGET_FILE:windows_tray_test>
                 --gtest_filter=Win32TrayTest.*)
add_test(NAME windows_tray_without_display
         COMMAND windows_tray_test --gtest_filter=Win32TrayWithoutDisplay.*:ToastNotifier.*)
set_tests_properties(windows_tray windows_tray_without_display PROPERTIES LABELS unit TIMEOUT 120)
