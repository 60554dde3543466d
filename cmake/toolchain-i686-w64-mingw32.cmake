# Cross-compiles the 32-bit Windows program with mingw-w64:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
# Cross-built tests run under Wine through CTest (see wine-run).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HAULMARK_MINGW_TRIPLE i686-w64-mingw32)
# The -posix variants: the win32-thread ones have no std::thread, std::mutex
# or std::condition_variable.
set(CMAKE_C_COMPILER ${HAULMARK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${HAULMARK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${HAULMARK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${HAULMARK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLLs of the compiler's runtime beside the program: one file that runs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# windows.h without the rarely used parts and without min and max macros;
# the API of Vista and later (0x0600).
set(CMAKE_C_FLAGS_INIT "-DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0600 -DWINVER=0x0600")
set(CMAKE_CXX_FLAGS_INIT "-DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0600 -DWINVER=0x0600")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run)
