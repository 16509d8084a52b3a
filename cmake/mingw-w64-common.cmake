# Shared part of the two mingw-w64 toolchain files; expects ZEN_MINGW_TRIPLET.
set(CMAKE_SYSTEM_NAME Windows)
if(ZEN_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${ZEN_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEN_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEN_MINGW_TRIPLET}-windres)

set(ZEN_MINGW_ROOT /usr/${ZEN_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${ZEN_MINGW_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static: a self-executing patch must run on a machine that has
# none of the mingw run-time DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
# build.sh builds libdeflate's static library for each compiler here.
get_filename_component(ZEN_DEPS_DIR ${CMAKE_CURRENT_LIST_DIR}/../build/deps ABSOLUTE)
set(LIBDEFLATE_INCLUDE_DIR ${ZEN_DEPS_DIR}/libdeflate-${ZEN_MINGW_TRIPLET} CACHE PATH "libdeflate headers")
set(LIBDEFLATE_LIBRARY ${ZEN_DEPS_DIR}/libdeflate-${ZEN_MINGW_TRIPLET}/libdeflatestatic.lib CACHE FILEPATH
    "static libdeflate")

if(ZEN_WINE_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
