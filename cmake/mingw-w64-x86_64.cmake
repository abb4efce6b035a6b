# Cross toolchain: 64-bit Windows with MinGW-w64 (POSIX threads), run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VZ_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER   ${VZ_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VZ_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${VZ_TRIPLE}-windres)
set(CMAKE_AR           /usr/bin/${VZ_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       /usr/bin/${VZ_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VZ_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# Every binary is linked statically so it runs without extra runtime DLLs
# (libwinpthread, libstdc++, libgcc).
set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine's 64-bit loader through our wrapper, which
# also points Wine at the build tree's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
