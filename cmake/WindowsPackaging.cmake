# The Windows installers, both per user, into %LOCALAPPDATA%\Programs\<product>:
#   package_nsis  build/packages/<product>-<version>-installer.exe  (makensis,
#                 packaging/windows/harrowlight.nsi)
#   package_msi   build/packages/<product>-<version>.msi  (wixl,
#                 packaging/windows/harrowlight.wxs, then msibuild)
# Neither is part of the default build (like package_deb).
#
# Each installer ships its own copy of harrowlight.exe whose section .hlkind
# names it ("nsis", "msi"; a plain build says "unknown"), beside
# WebView2Loader.dll and the toolchain DLLs the program imports, with their
# licence texts under licenses\ (cmake/windows_stage_run.cmake lays them out
# under build/packaging/<kind>/stage).
#
# HARROWLIGHT_WEBVIEW2_LOADER names the WebView2 SDK's redistributable
# WebView2Loader.dll (x64). Without it the installers still build, without
# the engine's loader, and cannot be released.
set(HARROWLIGHT_WEBVIEW2_LOADER "" CACHE FILEPATH
    "The WebView2 SDK's redistributable WebView2Loader.dll (x64) that the installers ship")
set(HARROWLIGHT_WINDOWS_DLL_DIR "/usr/x86_64-w64-mingw32/bin" CACHE PATH
    "Where the cross toolchain keeps the DLLs a dynamically linked program needs")

if(HARROWLIGHT_WEBVIEW2_LOADER)
  if(NOT EXISTS "${HARROWLIGHT_WEBVIEW2_LOADER}")
    message(FATAL_ERROR "HARROWLIGHT_WEBVIEW2_LOADER: no file ${HARROWLIGHT_WEBVIEW2_LOADER}")
  endif()
else()
  message(WARNING "WebView2Loader.dll was not given (HARROWLIGHT_WEBVIEW2_LOADER): the installers "
                  "(package_nsis, package_msi) are built without it and are not releasable.")
endif()

find_program(HARROWLIGHT_MAKENSIS makensis)
find_program(HARROWLIGHT_WIXL wixl)
find_program(HARROWLIGHT_MSIBUILD msibuild)
foreach(tool IN ITEMS CMAKE_OBJCOPY CMAKE_OBJDUMP)
  if(NOT ${tool})
    message(FATAL_ERROR "the Windows packages need ${tool} (binutils-mingw-w64-x86-64)")
  endif()
endforeach()

set(_hl_win_pack "${PROJECT_BINARY_DIR}/packaging")
set(_hl_win_packages "${PROJECT_BINARY_DIR}/packages")
set(_hl_stage_script "${CMAKE_CURRENT_LIST_DIR}/windows_stage_run.cmake")
set(_hl_nsi "${PROJECT_SOURCE_DIR}/packaging/windows/harrowlight.nsi")
set(_hl_wxs "${PROJECT_SOURCE_DIR}/packaging/windows/harrowlight.wxs")
set(HARROWLIGHT_NSIS_INSTALLER "${_hl_win_packages}/${HARROWLIGHT_PRODUCT_NAME}-${PROJECT_VERSION}-installer.exe")
set(HARROWLIGHT_MSI_PACKAGE "${_hl_win_packages}/${HARROWLIGHT_PRODUCT_NAME}-${PROJECT_VERSION}.msi")
# The package's upgrade code stays the same for every version, so that a
# newer package replaces an installed one.
string(UUID _hl_upgrade_code NAMESPACE "6ba7b811-9dad-11d1-80b4-00c04fd430c8"
       NAME "${HARROWLIGHT_APP_ID}/msi-upgrade-code" TYPE SHA1 UPPER)
# What wixl cannot say, added to its package with msibuild: the shortcut's
# AppUserModelID (MsiShortcutProperty), the relaunch properties among the
# secure ones, and the removal of an older version before the files are
# installed (right after InstallValidate) rather than at the end.
set(_hl_shortcut_idt "${_hl_win_pack}/MsiShortcutProperty.idt")
file(WRITE "${_hl_shortcut_idt}"
     "MsiShortcutProperty\tShortcut_\tPropertyKey\tPropVariantValue\r\n"
     "s72\ts72\ts0\ts0\r\n"
     "MsiShortcutProperty\tMsiShortcutProperty\r\n"
     "AppUserModelId\tProgramShortcut\tSystem.AppUserModel.ID\t${HARROWLIGHT_APP_ID}\r\n")

# Adds the commands that make installer `output` of `kind` (nsis, msi) around
# the executable of `exe_target`, its files laid out in `work`/stage.
function(harrowlight_windows_installer kind exe_target output work)
  set(stage "${work}/stage")
  set(depends ${exe_target} "$<TARGET_FILE:${exe_target}>" "${_hl_stage_script}" "${HARROWLIGHT_ICO}")
  if(HARROWLIGHT_WEBVIEW2_LOADER)
    list(APPEND depends "${HARROWLIGHT_WEBVIEW2_LOADER}")
  endif()
  get_filename_component(output_dir "${output}" DIRECTORY)
  add_custom_command(
    OUTPUT "${stage}/files.nsh" "${stage}/files.wxi" "${stage}/refs.wxi"
    COMMAND "${CMAKE_COMMAND}" "-DEXE=$<TARGET_FILE:${exe_target}>" "-DKIND=${kind}" "-DSTAGE=${stage}"
            "-DOBJCOPY=${CMAKE_OBJCOPY}" "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DDLL_DIR=${HARROWLIGHT_WINDOWS_DLL_DIR}"
            "-DWEBVIEW2_LOADER=${HARROWLIGHT_WEBVIEW2_LOADER}" "-DAPP_ID=${HARROWLIGHT_APP_ID}"
            -P "${_hl_stage_script}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${HARROWLIGHT_ICO}" "${stage}/harrowlight.ico"
    DEPENDS ${depends}
    COMMENT "Laying out the files of ${output}"
    VERBATIM)
  if(kind STREQUAL "nsis")
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
      COMMAND "${HARROWLIGHT_MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8
              "-DPRODUCT=${HARROWLIGHT_PRODUCT_NAME}" "-DVERSION=${PROJECT_VERSION}"
              "-DVERSION_QUAD=${HARROWLIGHT_VERSION_QUAD}" "-DCOMPANY=${HARROWLIGHT_COMPANY}"
              "-DAPP_ID=${HARROWLIGHT_APP_ID}" "-DSTAGE=${stage}" "-DICON=${stage}/harrowlight.ico"
              "-DOUTFILE=${output}" "${_hl_nsi}"
      DEPENDS "${stage}/files.nsh" "${_hl_nsi}"
      COMMENT "Making the NSIS installer ${output}"
      VERBATIM)
  else()
    # wixl finds the files relative to its working folder: the staged one.
    add_custom_command(
      OUTPUT "${output}"
      COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
      COMMAND "${CMAKE_COMMAND}" -E remove -f "${output}"
      COMMAND "${HARROWLIGHT_WIXL}" -a x64 -D "Product=${HARROWLIGHT_PRODUCT_NAME}" -D "Version=${PROJECT_VERSION}"
              -D "Company=${HARROWLIGHT_COMPANY}" -D "AppId=${HARROWLIGHT_APP_ID}" -D "UpgradeCode=${_hl_upgrade_code}"
              -D "Icon=harrowlight.ico" -I . -o "${output}" "${_hl_wxs}"
      COMMAND "${HARROWLIGHT_MSIBUILD}" "${output}" -i "${_hl_shortcut_idt}"
              -q "UPDATE Property SET Value = 'WIX_DOWNGRADE_DETECTED;WIX_UPGRADE_DETECTED;AUTOLAUNCHAPP;LAUNCHAPPARGS' WHERE Property = 'SecureCustomProperties'"
              -q "UPDATE InstallExecuteSequence SET Sequence = 1401 WHERE Action = 'RemoveExistingProducts'"
      WORKING_DIRECTORY "${stage}"
      DEPENDS "${stage}/files.wxi" "${stage}/refs.wxi" "${_hl_wxs}" "${_hl_shortcut_idt}"
      COMMENT "Making the MSI package ${output}"
      VERBATIM)
  endif()
endfunction()

if(HARROWLIGHT_MAKENSIS)
  harrowlight_windows_installer(nsis harrowlight "${HARROWLIGHT_NSIS_INSTALLER}" "${_hl_win_pack}/nsis")
  add_custom_target(package_nsis DEPENDS "${HARROWLIGHT_NSIS_INSTALLER}")
else()
  message(STATUS "makensis not found (Debian package nsis): no package_nsis target")
endif()
if(HARROWLIGHT_WIXL AND HARROWLIGHT_MSIBUILD)
  harrowlight_windows_installer(msi harrowlight "${HARROWLIGHT_MSI_PACKAGE}" "${_hl_win_pack}/msi")
  add_custom_target(package_msi DEPENDS "${HARROWLIGHT_MSI_PACKAGE}")
else()
  message(STATUS "wixl or msibuild not found (Debian packages wixl, msitools): no package_msi target")
endif()

if(HARROWLIGHT_BUILD_TESTS AND TARGET package_nsis AND TARGET package_msi)
  add_subdirectory("${PROJECT_SOURCE_DIR}/tests/windows/packaging" "${PROJECT_BINARY_DIR}/tests/windows/packaging")
endif()
