# Cross build for 32-bit Windows with Debian's mingw-w64 (posix threads).
# These machines cannot run 32-bit code: the outputs are built and checked
# as files only, so no emulator is set and no tests are registered.
set(ZEN_MINGW_TRIPLET i686-w64-mingw32)
set(ZEN_WINE_EMULATOR OFF)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
