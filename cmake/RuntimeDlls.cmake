# The DLLs that Windows programs load from their own folder: libgcrypt and
# libgpg-error (LGPL, shipped as DLLs; src/util/CMakeLists.txt finds them
# and names them as the imported targets harrowlight_gcrypt and
# harrowlight_gpg_error). A program started without them beside it ends at
# once with status 53 and no message, so every program of the build gets
# them, whichever layer added it.

# Copies the DLLs beside `target` after each build of it.
function(harrowlight_ship_runtime_dlls target)
  add_custom_command(TARGET ${target} POST_BUILD
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:harrowlight_gcrypt>
                             $<TARGET_FILE:harrowlight_gpg_error> $<TARGET_FILE_DIR:${target}>
                     VERBATIM)
endfunction()

# Calls harrowlight_ship_runtime_dlls for every executable defined in `dir`
# and below; called once at the end of the top-level CMakeLists.txt.
function(harrowlight_ship_runtime_dlls_everywhere dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      harrowlight_ship_runtime_dlls(${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    harrowlight_ship_runtime_dlls_everywhere("${subdirectory}")
  endforeach()
endfunction()
