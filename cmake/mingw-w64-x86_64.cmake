# Cross-building the Windows program (x86-64) with Debian's MinGW-w64 and
# running its tests under wine:
#   cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HARROWLIGHT_MINGW_TRIPLE x86_64-w64-mingw32)

# The posix thread model by name: with Debian's recommended packages the
# unsuffixed compilers are switched to the win32 model, which has no
# std::thread in GCC 12.
set(CMAKE_C_COMPILER ${HARROWLIGHT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HARROWLIGHT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HARROWLIGHT_MINGW_TRIPLE}-windres)

# Headers and libraries come from the MinGW tree alone; programs (the icon
# renderer, the scripts' embedder) are the host's.
set(CMAKE_FIND_ROOT_PATH /usr/${HARROWLIGHT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything linked statically, the C and C++ runtimes and winpthread
# included: wine provides no libwinpthread-1.dll, and a program that imports
# one ends at once with status 53 and no message.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs (and GoogleTest's listing of their tests) run under wine, in
# the private prefix of the build folder. tests/windows/make-prefix makes it;
# the top-level CMakeLists.txt names the folder.
get_filename_component(_harrowlight_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${_harrowlight_root}/tests/windows/wine-run;${CMAKE_BINARY_DIR}/wine-prefix")
