# The Linux installation and the Debian package (CPack):
#   bin/harrowlight (the launcher), lib/harrowlight/harrowlight-gui (the
#   program), lib/harrowlight/web-extension/ (src/platform/linux),
#   share/applications/<app id>.desktop, share/metainfo/<app id>.metainfo.xml,
#   share/icons/hicolor/<size>/apps/<app id>.{png,svg}.
# `cmake --build build --target package_deb` (part of the default build)
# writes build/packages/harrowlight-desktop_<version>_<arch>.deb.
set(_hl_share "${PROJECT_BINARY_DIR}/share")
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/app.desktop.in"
               "${_hl_share}/${HARROWLIGHT_APP_ID}.desktop" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/linux/app.metainfo.xml.in"
               "${_hl_share}/${HARROWLIGHT_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${_hl_share}/${HARROWLIGHT_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${_hl_share}/${HARROWLIGHT_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
foreach(size IN LISTS HARROWLIGHT_ICON_SIZES)
  install(FILES "${HARROWLIGHT_ICON_DIR}/harrowlight-${size}.png"
          DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME "${HARROWLIGHT_APP_ID}.png")
endforeach()
install(FILES "${HARROWLIGHT_ICON_SVG}" DESTINATION share/icons/hicolor/scalable/apps
        RENAME "${HARROWLIGHT_APP_ID}.svg")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME "${HARROWLIGHT_PACKAGE_NAME}")
set(CPACK_PACKAGE_VENDOR "${HARROWLIGHT_COMPANY}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${HARROWLIGHT_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://${HARROWLIGHT_APEX_DOMAIN}/")
set(CPACK_PACKAGE_CONTACT "${HARROWLIGHT_COMPANY}")
set(CPACK_PACKAGE_DIRECTORY "${PROJECT_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Spelling is checked in Korean and English (the web engine finds the
# dictionaries through Enchant).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "hunspell-ko, hunspell-en-us")
# Writes the package kind into the packaged executable.
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_CURRENT_LIST_DIR}/package_kind_run.cmake")
set(CPACK_HARROWLIGHT_OBJCOPY "${CMAKE_OBJCOPY}")
include(CPack)

find_program(HARROWLIGHT_DPKG dpkg)
if(HARROWLIGHT_DPKG)
  execute_process(COMMAND "${HARROWLIGHT_DPKG}" --print-architecture OUTPUT_VARIABLE _hl_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(HARROWLIGHT_DEB "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}_${PROJECT_VERSION}_${_hl_arch}.deb")
  add_custom_command(
    OUTPUT "${HARROWLIGHT_DEB}"
    COMMAND "${CMAKE_CPACK_COMMAND}" --config "${PROJECT_BINARY_DIR}/CPackConfig.cmake" -G DEB
    DEPENDS harrowlight harrowlight-gui harrowlight-web-extension harrowlight_icons
            "$<TARGET_FILE:harrowlight>" "$<TARGET_FILE:harrowlight-gui>" "$<TARGET_FILE:harrowlight-web-extension>"
            "${_hl_share}/${HARROWLIGHT_APP_ID}.desktop" "${_hl_share}/${HARROWLIGHT_APP_ID}.metainfo.xml"
            "${HARROWLIGHT_ICON_SVG}" "${CMAKE_CURRENT_LIST_DIR}/package_kind_run.cmake"
            "${PROJECT_BINARY_DIR}/CPackConfig.cmake"
    WORKING_DIRECTORY "${PROJECT_BINARY_DIR}"
    COMMENT "Building the Debian package"
    VERBATIM)
  add_custom_target(package_deb ALL DEPENDS "${HARROWLIGHT_DEB}")
endif()
