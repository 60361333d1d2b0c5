# Embeds page scripts (.js files) into a generated C++ source at build time.
# Each file becomes `std::string_view <name>` in namespace hl::scripts, where
# <name> is the file's base name with '-' and '.' replaced by '_'.
set(HARROWLIGHT_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_scripts_run.cmake")

function(harrowlight_embed_scripts target)
  _harrowlight_embed(${target} scripts ${ARGN})
endfunction()

# The same for the program's own pages (.html files): `std::string_view
# <name>` in namespace hl::pages, declared in <target>_pages.h.
function(harrowlight_embed_pages target)
  _harrowlight_embed(${target} pages ${ARGN})
endfunction()

function(_harrowlight_embed target group)
  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/embedded")
  set(header "${out_dir}/${target}_${group}.h")
  set(source "${out_dir}/${target}_${group}.cpp")
  set(files)
  foreach(f IN LISTS ARGN)
    get_filename_component(abs "${f}" ABSOLUTE)
    list(APPEND files "${abs}")
  endforeach()
  string(REPLACE ";" "|" files_arg "${files}")
  add_custom_command(
    OUTPUT "${header}" "${source}"
    COMMAND ${CMAKE_COMMAND} "-DFILES=${files_arg}" "-DHEADER=${header}" "-DSOURCE=${source}" "-DNAMESPACE=${group}"
            -P "${HARROWLIGHT_EMBED_SCRIPT}"
    DEPENDS ${files} "${HARROWLIGHT_EMBED_SCRIPT}"
    COMMENT "Embedding ${group} for ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${header}" "${source}")
  target_include_directories(${target} PUBLIC "${out_dir}")
  # A custom command's rule attaches only to targets of its own directory; the
  # target may be defined elsewhere, so a custom target here orders the build.
  add_custom_target(${target}_${group} DEPENDS "${header}" "${source}")
  add_dependencies(${target} ${target}_${group})
endfunction()
