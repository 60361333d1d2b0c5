# Run by the Windows package targets (cmake/WindowsPackaging.cmake): lays out
# the files one installer ships in STAGE and writes the lists the installer
# scripts include.
#
#   -DEXE=<built harrowlight.exe> -DKIND=nsis|msi -DSTAGE=<folder>
#   -DOBJCOPY=... -DOBJDUMP=... -DDLL_DIR=<the cross toolchain's DLL folder>
#   -DWEBVIEW2_LOADER=<WebView2Loader.dll or empty> -DAPP_ID=<identifier>
#
# STAGE receives harrowlight.exe with its section .hlkind rewritten to KIND
# (16 bytes, zero padded) and without debugging information, WebView2Loader.dll when given, every DLL of
# DLL_DIR the executable imports, and under licenses\ the licence texts of
# those libraries. The lists: files.nsh (macros INSTALL_FILES and
# REMOVE_FILES for harrowlight.nsi), files.wxi (the components, by folder)
# and refs.wxi (their ComponentRef list) for harrowlight.wxs.
cmake_minimum_required(VERSION 3.25)

foreach(var IN ITEMS EXE KIND STAGE OBJCOPY OBJDUMP DLL_DIR APP_ID)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "windows_stage_run.cmake: ${var} is not set")
  endif()
endforeach()

# The licence texts of the libraries the program may link dynamically: the
# Debian copyright file of the library's MinGW build, and for the LGPL ones
# the licence itself.
set(licence_libgcrypt-20.dll "/usr/share/doc/libgcrypt-mingw-w64-dev/copyright;libgcrypt.txt")
set(licence_libgpg-error-0.dll "/usr/share/doc/libgpg-error-mingw-w64-dev/copyright;libgpg-error.txt")
set(lgpl_libgcrypt-20.dll TRUE)
set(lgpl_libgpg-error-0.dll TRUE)

file(REMOVE_RECURSE "${STAGE}")
file(MAKE_DIRECTORY "${STAGE}/licenses")

# The program, marked with the installer's kind.
set(exe "${STAGE}/harrowlight.exe")
file(COPY_FILE "${EXE}" "${exe}")
set(marker "${STAGE}/../hlkind-${KIND}.bin")
file(WRITE "${marker}" "${KIND}")
execute_process(COMMAND truncate --size=16 "${marker}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write the package kind marker")
endif()
# The shipped copy goes without its debugging information, as the Debian
# package's does.
execute_process(COMMAND "${OBJCOPY}" --strip-debug --update-section ".hlkind=${marker}" "${exe}" RESULT_VARIABLE status
                ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot write the package kind into ${exe}: ${err}")
endif()
# Read back: the section keeps its 16 bytes and now holds the kind.
set(readback "${STAGE}/../hlkind-${KIND}.readback")
execute_process(COMMAND "${OBJCOPY}" -O binary --only-section=.hlkind "${exe}" "${readback}" RESULT_VARIABLE status)
file(SIZE "${readback}" size)
file(READ "${readback}" got HEX)
file(READ "${marker}" want HEX)
if(NOT status EQUAL 0 OR NOT size EQUAL 16 OR NOT got STREQUAL want)
  message(FATAL_ERROR "the section .hlkind of ${exe} does not read back as \"${KIND}\" (${size} bytes: ${got})")
endif()

# (installed name, staged path) pairs.
set(files "harrowlight.exe" "${exe}")

if(WEBVIEW2_LOADER)
  file(COPY_FILE "${WEBVIEW2_LOADER}" "${STAGE}/WebView2Loader.dll")
  list(APPEND files "WebView2Loader.dll" "${STAGE}/WebView2Loader.dll")
endif()

# The DLLs of the toolchain that the program imports, and those they import.
set(lgpl FALSE)
set(pending "${EXE}")
set(seen "")
while(pending)
  list(POP_FRONT pending binary)
  execute_process(COMMAND "${OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE imports RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot read the imports of ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${imports}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
    string(STRIP "${dll}" dll)
    if(NOT EXISTS "${DLL_DIR}/${dll}" OR dll IN_LIST seen)
      continue()  # a system DLL, or one already taken
    endif()
    list(APPEND seen "${dll}")
    if(NOT DEFINED licence_${dll})
      message(FATAL_ERROR "${binary} imports ${dll} from ${DLL_DIR}, for which no licence text is known "
                          "(cmake/windows_stage_run.cmake)")
    endif()
    file(COPY_FILE "${DLL_DIR}/${dll}" "${STAGE}/${dll}")
    list(APPEND files "${dll}" "${STAGE}/${dll}")
    list(APPEND pending "${DLL_DIR}/${dll}")
    list(GET licence_${dll} 0 text)
    list(GET licence_${dll} 1 name)
    file(COPY_FILE "${text}" "${STAGE}/licenses/${name}")
    list(APPEND files "licenses/${name}" "${STAGE}/licenses/${name}")
    if(lgpl_${dll})
      set(lgpl TRUE)
    endif()
  endforeach()
endwhile()
if(lgpl)
  file(COPY_FILE "/usr/share/common-licenses/LGPL-2.1" "${STAGE}/licenses/LGPL-2.1.txt")
  list(APPEND files "licenses/LGPL-2.1.txt" "${STAGE}/licenses/LGPL-2.1.txt")
endif()

# files.nsh
set(install "!macro INSTALL_FILES\n")
set(remove "!macro REMOVE_FILES\n")
# files.wxi: the program folder's components, and those of licenses\.
set(top "")
set(sub "")
set(refs "")
list(LENGTH files count)
math(EXPR last "${count} - 1")
foreach(i RANGE 0 ${last} 2)
  math(EXPR j "${i} + 1")
  list(GET files ${i} name)
  list(GET files ${j} source)
  string(REPLACE "/" "\\" winname "${name}")
  get_filename_component(base "${name}" NAME)
  get_filename_component(dir "${name}" DIRECTORY)
  if(dir STREQUAL "")
    string(APPEND install "  SetOutPath \"$INSTDIR\"\n")
  else()
    string(APPEND install "  SetOutPath \"$INSTDIR\\${dir}\"\n")
  endif()
  string(APPEND install "  File \"/oname=${base}\" \"${source}\"\n")
  string(APPEND remove "  Delete \"$INSTDIR\\${winname}\"\n")
  string(MAKE_C_IDENTIFIER "${name}" id)
  # A component's GUID stays the same from build to build and version to
  # version for the same file.
  string(UUID guid NAMESPACE "6ba7b811-9dad-11d1-80b4-00c04fd430c8" NAME "${APP_ID}/${name}" TYPE SHA1 UPPER)
  set(component "      <Component Id=\"c_${id}\" Guid=\"${guid}\">\n"
                "        <File Id=\"f_${id}\" Name=\"${base}\" Source=\"${name}\" KeyPath=\"yes\"/>\n"
                "      </Component>\n")
  string(JOIN "" component ${component})
  if(dir STREQUAL "")
    string(APPEND top "${component}")
  else()
    string(APPEND sub "${component}")
  endif()
  string(APPEND refs "      <ComponentRef Id=\"c_${id}\"/>\n")
endforeach()
string(APPEND install "  SetOutPath \"$INSTDIR\"\n!macroend\n")
string(APPEND remove "!macroend\n")
file(WRITE "${STAGE}/files.nsh" "; Written by cmake/windows_stage_run.cmake.\n${install}${remove}")

set(wxi "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Written by cmake/windows_stage_run.cmake. -->\n<Include>\n")
string(APPEND wxi "  <DirectoryRef Id=\"INSTALLDIR\">\n${top}  </DirectoryRef>\n")
string(APPEND wxi "  <DirectoryRef Id=\"LICENSESDIR\">\n${sub}  </DirectoryRef>\n")
string(APPEND wxi "</Include>\n")
file(WRITE "${STAGE}/files.wxi" "${wxi}")
file(WRITE "${STAGE}/refs.wxi"
     "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Written by cmake/windows_stage_run.cmake. -->\n<Include>\n${refs}</Include>\n")
