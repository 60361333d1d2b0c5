# The product's identity and package information, in one place: the package,
# the desktop entry, the AppStream metainfo and the Windows resources take
# them from here. The version is the project's (project(VERSION)).
set(HARROWLIGHT_PRODUCT_NAME "Harrowlight")
set(HARROWLIGHT_COMPANY "Harrowlight")
set(HARROWLIGHT_FILE_DESCRIPTION "Harrowlight")
set(HARROWLIGHT_PACKAGE_NAME "harrowlight-desktop")
set(HARROWLIGHT_PACKAGE_DESCRIPTION "Harrowlight 데스크톱 앱 (콘솔을 띄우고 트레이에서 알림을 받는다)")
set(HARROWLIGHT_PACKAGE_SUMMARY "${HARROWLIGHT_PACKAGE_DESCRIPTION}")
# The Debian package's description, in English as Debian's control files
# are: a synopsis, then the long text in lines of under 80 characters with
# an empty line between paragraphs; the description above closes it.
set(HARROWLIGHT_DEBIAN_SYNOPSIS "desktop companion for the Harrowlight web console")
string(JOIN "\n" HARROWLIGHT_DEBIAN_DESCRIPTION
  "Harrowlight shows the Harrowlight web console in a window of its own and"
  "keeps that window on the service's own sites; other web and mail addresses"
  "open in the desktop's default browser or mail program."
  ""
  "It stays in the tray (a StatusNotifierItem) when its window is closed,"
  "turns the console's notifications into desktop notifications, shows the"
  "unread count on its tray icon, starts with the user's session and installs"
  "signed updates from its tray menu."
  ""
  "${HARROWLIGHT_PACKAGE_DESCRIPTION}")
# Who answers for the package (the Debian Maintainer field and changelog).
set(HARROWLIGHT_MAINTAINER "${HARROWLIGHT_COMPANY} <desktop@${HARROWLIGHT_APEX_DOMAIN}>")
# The day this version was released (AppStream).
set(HARROWLIGHT_RELEASE_DATE "2026-12-14")

# The application identifier: the apex domain's labels reversed, then ".desktop".
string(REPLACE "." ";" _hl_labels "${HARROWLIGHT_APEX_DOMAIN}")
list(REVERSE _hl_labels)
list(JOIN _hl_labels "." HARROWLIGHT_APP_ID)
string(APPEND HARROWLIGHT_APP_ID ".desktop")

# Four-part forms for Windows: 0.1.4.0 and 0,1,4,0.
set(HARROWLIGHT_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
string(REPLACE "." "," HARROWLIGHT_VERSION_COMMAS "${HARROWLIGHT_VERSION_QUAD}")

# The Windows resource script and its manifest, compiled with the Windows build.
set(HARROWLIGHT_WINDOWS_MANIFEST "${PROJECT_BINARY_DIR}/windows/harrowlight.manifest")
set(HARROWLIGHT_WINDOWS_RC "${PROJECT_BINARY_DIR}/windows/harrowlight.rc")
configure_file("${PROJECT_SOURCE_DIR}/resources/windows/harrowlight.manifest.in" "${HARROWLIGHT_WINDOWS_MANIFEST}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/resources/windows/harrowlight.rc.in" "${HARROWLIGHT_WINDOWS_RC}" @ONLY)
if(WIN32)
  enable_language(RC)
endif()

# Compiles the resource script into target (the executable): the icon file
# and the manifest are made before the script is compiled.
function(harrowlight_windows_resources target)
  target_sources(${target} PRIVATE "${HARROWLIGHT_WINDOWS_RC}")
  set_source_files_properties("${HARROWLIGHT_WINDOWS_RC}" PROPERTIES
    OBJECT_DEPENDS "${HARROWLIGHT_ICO};${HARROWLIGHT_WINDOWS_MANIFEST}")
  add_dependencies(${target} harrowlight_icons)
endfunction()
