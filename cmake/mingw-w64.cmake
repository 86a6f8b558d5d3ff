# Cross build for 64-bit Windows with Debian's mingw-w64 (posix thread model, so that std::thread
# and std::mutex are there). Programs are linked statically: they run on a bare Windows (or
# Wine) without the compiler's DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ATUALIZADOR_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ATUALIZADOR_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ATUALIZADOR_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${ATUALIZADOR_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ATUALIZADOR_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

add_compile_definitions(UNICODE _UNICODE NOMINMAX _WIN32_WINNT=0x0601)
# No link time in the PE header: two builds of one commit give the same bytes.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--no-insert-timestamp")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,--no-insert-timestamp")

# The test programs run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)

# GCC 12 reports std::string copies as overlapping memcpy at -O2 (GCC bug 105329), a false
# positive that -Werror would turn into a failed build.
add_compile_options(-Wno-restrict)
