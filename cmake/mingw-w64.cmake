# Cross build of the Windows console programs with Debian's MinGW-w64 compiler
# (g++-mingw-w64-x86-64): 64-bit, statically linked, so each .exe runs on its own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tol_mingw x86_64-w64-mingw32)
# The posix thread model variant first: its runtime has every C++ library part.
find_program(CMAKE_CXX_COMPILER NAMES ${tol_mingw}-g++-posix ${tol_mingw}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${tol_mingw}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${tol_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# No runtime DLLs beside the programs: libgcc, libstdc++ and winpthread are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
