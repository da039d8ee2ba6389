# Cross-build for 64-bit Windows with Debian's mingw-w64, tests run under Wine.
#
# The -posix compilers: the -win32 ones lack std::thread and cannot build GoogleTest. Everything
# links fully static, so that neither the DLL nor the test programs need a compiler runtime DLL
# (with only -static-libgcc -static-libstdc++ they still import libwinpthread-1.dll).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZARNITH_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZARNITH_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZARNITH_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZARNITH_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ZARNITH_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under 64-bit Wine, headless, in a prefix of their own inside the build tree.
# Start its wineserver before ctest and stop it after (scripts/test-windows): a wineserver that a
# test starts outlives it and holds ctest's output open.
find_program(ZARNITH_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CACHE)
if(ZARNITH_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix WINEDEBUG=-all
      WINEDLLOVERRIDES=mscoree,mshtml= ${ZARNITH_WINE64})
endif()
