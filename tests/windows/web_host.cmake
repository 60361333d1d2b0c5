# The window shell under wine, with an engine of the test's own behind
# engine.h. Its windows need a display: the whole program runs inside
# xvfb-run, as one test (the server that run-ctest starts has none).
add_executable(windows_web_host_test "${CMAKE_CURRENT_LIST_DIR}/web_host_test.cpp")
target_link_libraries(windows_web_host_test PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
find_program(HARROWLIGHT_XVFB_RUN xvfb-run REQUIRED)
add_test(NAME windows_web_host
         COMMAND "${HARROWLIGHT_XVFB_RUN}" -a -s "-screen 0 1280x1024x24" ${CMAKE_CROSSCOMPILING_EMULATOR}
                 $<TARGET_FILE:windows_web_host_test>)
set_tests_properties(windows_web_host PROPERTIES LABELS unit TIMEOUT 120)
