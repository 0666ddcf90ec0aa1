# Cross-build for 64-bit Windows with MinGW-w64 (the posix-thread compilers: the win32 ones
# have no std::thread). Executables are linked statically, so they need no MinGW DLLs.
#
# MV_WINDOWS_DEPS: prefix of the third-party libraries built for Windows (scripts/windows.sh
# builds it). MV_WINE: the program that runs Windows executables here (gtest discovery and
# ctest use it).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MV_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MV_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MV_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MV_MINGW_PREFIX}-windres)

set(MV_WINDOWS_DEPS "" CACHE PATH "Prefix of the third-party libraries built for Windows")
set(MV_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Runs Windows executables on this machine")
set(CMAKE_CROSSCOMPILING_EMULATOR ${MV_WINE})

set(CMAKE_FIND_ROOT_PATH /usr/${MV_MINGW_PREFIX} ${MV_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Large test files pass the 32 768 sections of the default object format.
set(CMAKE_CXX_FLAGS_INIT "-Wa,-mbig-obj")
