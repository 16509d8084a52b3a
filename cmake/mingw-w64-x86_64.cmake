# Cross build for 64-bit Windows with Debian's mingw-w64 (posix threads).
set(ZEN_MINGW_TRIPLET x86_64-w64-mingw32)
# Test programs run under Wine through our wrapper.
set(ZEN_WINE_EMULATOR ON)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
