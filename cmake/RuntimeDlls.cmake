# The DLLs that Windows programs load from their own folder: libgcrypt and
# libgpg-error (LGPL, shipped as DLLs; src/util/CMakeLists.txt finds them
# and names them as the imported targets harrowlight_gcrypt and
# harrowlight_gpg_error). A program started without them beside it ends at
# once with status 53 and no message, so every program of the build gets
# them, whichever folder added it.

# The executables defined in `dir` and below, appended to `out`.
function(_harrowlight_programs dir out)
  set(programs ${${out}})
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(APPEND programs ${target})
    endif()
  endforeach()
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _harrowlight_programs("${subdirectory}" programs)
  endforeach()
  set(${out} ${programs} PARENT_SCOPE)
endfunction()

# Copies the DLLs into every folder that receives a program of the build,
# before that program is linked. Called once, at the end of the top-level
# CMakeLists.txt, when every program is known.
function(harrowlight_ship_runtime_dlls_everywhere)
  set(programs)
  _harrowlight_programs("${PROJECT_SOURCE_DIR}" programs)
  set(dlls "${HARROWLIGHT_GCRYPT_DLL}" "${HARROWLIGHT_GPG_ERROR_DLL}")
  foreach(program IN LISTS programs)
    get_target_property(folder ${program} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT folder)
      get_target_property(folder ${program} BINARY_DIR)
    endif()
    string(MD5 key "${folder}")
    set(copy "harrowlight_runtime_dlls_${key}")
    if(NOT TARGET ${copy})
      set(copies)
      foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        add_custom_command(OUTPUT "${folder}/${name}" COMMAND ${CMAKE_COMMAND} -E copy "${dll}" "${folder}/${name}"
                           DEPENDS "${dll}" VERBATIM)
        list(APPEND copies "${folder}/${name}")
      endforeach()
      add_custom_target(${copy} DEPENDS ${copies})
    endif()
    add_dependencies(${program} ${copy})
  endforeach()
endfunction()
