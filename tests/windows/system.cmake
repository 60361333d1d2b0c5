# The Windows system services of src/platform/windows (single instance,
# registry, known folders, startup failure) under wine, in the build's
# prefix. Included from tests/windows/CMakeLists.txt.
#
# The hand-off window is a real top-level window, and wine makes windows only
# with a display: unit_windows_system runs with an Xvfb of its own for each
# test. Its cross-process tests start instance_probe.exe and open_recorder.exe
# from beside it.
add_executable(instance_probe WIN32 instance_probe.cpp)
target_link_libraries(instance_probe PRIVATE harrowlight_windows)
target_link_options(instance_probe PRIVATE -municode)

# The opener's test registers it as a scheme's open command.
add_executable(open_recorder open_recorder.cpp)
target_link_libraries(open_recorder PRIVATE harrowlight_windows)
target_link_options(open_recorder PRIVATE -municode)

add_executable(unit_windows_system system_services_test.cpp)
target_link_libraries(unit_windows_system PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
add_dependencies(unit_windows_system instance_probe open_recorder)
set_target_properties(unit_windows_system PROPERTIES CROSSCOMPILING_EMULATOR
  "xvfb-run;-a;${CMAKE_CROSSCOMPILING_EMULATOR}")
gtest_discover_tests(unit_windows_system DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES LABELS unit)

# The registry tests write the prefix's Run keys and lock the machine's one
# for a while: one at a time.
add_executable(unit_windows_registry registry_test.cpp)
target_link_libraries(unit_windows_registry PRIVATE harrowlight_windows GTest::gtest GTest::gtest_main)
gtest_discover_tests(unit_windows_registry DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                     PROPERTIES LABELS unit RESOURCE_LOCK wine_registry)

# The package kind marker: a plain build's program carries the 16-byte
# section .hlkind holding "unknown", which the packaging step rewrites.
if(TARGET harrowlight AND CMAKE_OBJDUMP)
  add_test(NAME windows_package_kind_section COMMAND ${CMAKE_OBJDUMP} -h $<TARGET_FILE:harrowlight>)
  set_tests_properties(windows_package_kind_section PROPERTIES LABELS unit
                       PASS_REGULAR_EXPRESSION "\\.hlkind +00000010 ")
  add_test(NAME windows_package_kind_unknown COMMAND ${CMAKE_OBJDUMP} -s -j .hlkind $<TARGET_FILE:harrowlight>)
  set_tests_properties(windows_package_kind_unknown PROPERTIES LABELS unit
                       PASS_REGULAR_EXPRESSION "756e6b6e 6f776e00 00000000 00000000")
endif()

# Update archives taken apart on Windows paths.
add_executable(unit_windows_install install_paths_test.cpp)
target_link_libraries(unit_windows_install PRIVATE harrowlight_update GTest::gtest GTest::gtest_main z)
target_include_directories(unit_windows_install PRIVATE "${PROJECT_SOURCE_DIR}/src")
gtest_discover_tests(unit_windows_install DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit TIMEOUT 60)
