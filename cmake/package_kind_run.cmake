# Run by CPack once the files are installed into its staging folder, before
# the package is made: writes the package kind into the staged program's
# 16-byte section .harrowlight_package_kind (src/platform/linux/platform.cpp).
# A plain build and a plain install keep "unknown".
if(CPACK_GENERATOR STREQUAL "DEB")
  set(kind "deb")
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(kind "rpm")
else()
  return()
endif()
set(exe "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/lib/harrowlight/harrowlight-gui")
if(NOT EXISTS "${exe}")
  message(FATAL_ERROR "no staged executable at ${exe}")
endif()
# The kind, padded with zero bytes to the section's 16.
set(marker "${CPACK_TOPLEVEL_DIRECTORY}/package-kind.bin")
file(WRITE "${marker}" "${kind}")
execute_process(COMMAND truncate --size=16 "${marker}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write the package kind marker")
endif()
execute_process(COMMAND "${CPACK_HARROWLIGHT_OBJCOPY}" --update-section ".harrowlight_package_kind=${marker}" "${exe}"
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write the package kind into ${exe}")
endif()
