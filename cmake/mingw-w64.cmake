# Cross-compiles the programs for 64-bit Windows with MinGW-w64 (Debian
# g++-mingw-w64-x86-64):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
#   cmake --build build-windows -j
# The .exe files are linked statically, so they run without any DLL beside
# them. The test suite and the fixture builder are Linux programs and are not
# built here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALLYVALE_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALLYVALE_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${TALLYVALE_MINGW_PREFIX}-g++)
set(CMAKE_RC_COMPILER ${TALLYVALE_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TALLYVALE_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime, libgcc and (for the posix thread model) winpthread all go
# into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

set(TALLYVALE_TESTS OFF CACHE BOOL "The test suite is built on Linux only" FORCE)
