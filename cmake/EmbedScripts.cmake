# Embeds page scripts (.js files) into a generated C++ source at build time.
# Each file becomes `std::string_view <name>` in namespace hl::scripts, where
# <name> is the file's base name with '-' and '.' replaced by '_'.
set(HARROWLIGHT_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_scripts_run.cmake")

function(harrowlight_embed_scripts target)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${out_dir}/${target}_scripts.h")
  set(source "${out_dir}/${target}_scripts.cpp")
  set(files)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs "${f}" ABSOLUTE)
    list(APPEND files "${abs}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files_arg}" "-DHEADER=${header}" "-DSOURCE=${source}"
            -P "${HARROWLIGHT_EMBED_SCRIPT}"
    DEPENDS ${files} "${HARROWLIGHT_EMBED_SCRIPT}"
    COMMENT "Embedding page scripts for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${source}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  # A custom command's rule attaches only to targets of its own directory; the
  # target may be defined elsewhere, so a custom target here orders the build.
  add_custom_target(${target}_scripts DEPENDS "${header}" "${source}")
  add_dependencies(${target} ${target}_scripts)
endfunction()
