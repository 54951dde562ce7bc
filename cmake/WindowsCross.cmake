# Cross build of the 64-bit Windows deliverables with Debian's MinGW-w64 (posix threads).
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/WindowsCross.cmake -DJUCE_DIR=<host's JUCE CMake folder>
# QM_WIN_SYSROOT names the folder holding the static libpng and libjpeg (scripts/setup.sh builds
# them into .deps/win/sysroot).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QM_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QM_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QM_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QM_MINGW_TRIPLE}-windres)

if(NOT QM_WIN_SYSROOT)
    set(QM_WIN_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../.deps/win/sysroot")
endif()
get_filename_component(QM_WIN_SYSROOT "${QM_WIN_SYSROOT}" ABSOLUTE)
set(QM_WIN_SYSROOT "${QM_WIN_SYSROOT}" CACHE PATH "Static libpng and libjpeg built for MinGW-w64")

# Libraries and headers only from the MinGW root and the sysroot; programs from the host.
# Packages from both, since JUCE's CMake package lives in the host's /usr/lib.
set(CMAKE_FIND_ROOT_PATH /usr/${QM_MINGW_TRIPLE} "${QM_WIN_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

set(ZLIB_USE_STATIC_LIBS ON)
set(PNG_USE_STATIC_LIBS ON)

# Self-contained binaries: the C and C++ runtimes and winpthreads linked in, no MinGW DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
