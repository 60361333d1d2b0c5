# The engine boundary (src/platform/windows/engine.h) against the stand-in
# loader, which the test finds beside itself: the test gets a folder of its
# own, where nothing else puts a WebView2Loader.dll. The test builds the
# engine's one source with the utilities it uses, so that it needs nothing
# else of the backend (the tray, the updater, the shell).
add_executable(windows_engine_test engine_test.cpp "${PROJECT_SOURCE_DIR}/src/platform/windows/engine.cpp")
target_include_directories(windows_engine_test PRIVATE "${PROJECT_SOURCE_DIR}/src")
# ssp: the stack protection and fortified calls the build compiles in come
# from MinGW's libssp.
target_link_libraries(windows_engine_test PRIVATE harrowlight_util ole32 uuid user32 ssp GTest::gtest
                      GTest::gtest_main)
set_target_properties(windows_engine_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/engine")
harrowlight_beside_standin(windows_engine_test)
gtest_discover_tests(windows_engine_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)

# The WebView2 declarations' identifiers and vtable slot counts.
add_executable(windows_webview2_declarations_test webview2_declarations_test.cpp)
target_include_directories(windows_webview2_declarations_test PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(windows_webview2_declarations_test PRIVATE ole32 uuid ssp GTest::gtest GTest::gtest_main)
gtest_discover_tests(windows_webview2_declarations_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS
                     unit)

# The stand-in's events, raised on a test driver's word, through the declared
# interfaces.
add_executable(windows_standin_events_test standin_events_test.cpp)
target_include_directories(windows_standin_events_test PRIVATE "${PROJECT_SOURCE_DIR}/src")
target_link_libraries(windows_standin_events_test PRIVATE ole32 uuid user32 ssp GTest::gtest GTest::gtest_main)
set_target_properties(windows_standin_events_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                             "${CMAKE_CURRENT_BINARY_DIR}/standin-events")
harrowlight_beside_standin(windows_standin_events_test)
gtest_discover_tests(windows_standin_events_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
