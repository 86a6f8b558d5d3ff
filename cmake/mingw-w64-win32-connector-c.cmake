# Cross build of MariaDB Connector/C (libmariadb.dll) for 64-bit Windows with Debian's mingw-w64,
# used by scripts/libmariadb-windows. The win32 thread model: the DLL then needs no winpthread
# and imports system DLLs only. The C runtime pieces of libgcc are linked in statically.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ATUALIZADOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ATUALIZADOR_MINGW}-gcc-win32)
set(CMAKE_CXX_COMPILER ${ATUALIZADOR_MINGW}-g++-win32)
set(CMAKE_RC_COMPILER ${ATUALIZADOR_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ATUALIZADOR_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No link time in the PE header (reproducible builds); scripts/libmariadb-windows maps the build's
# paths away with -ffile-prefix-map.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -Wl,--no-insert-timestamp")
