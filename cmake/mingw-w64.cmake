# Cross-building for 64-bit Windows with Debian's mingw-w64, the compilers that use POSIX
# threads (std::thread and std::mutex need them). Libraries built for Windows are looked
# for only under the mingw-w64 sysroot and BRIMTOCK_WINDOWS_LIBS, never among the
# machine's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix)
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix)

# BRIMTOCK_WINDOWS_LIBS: the folder scripts/windows-libs built libzip and zlib into.
set(BRIMTOCK_WINDOWS_LIBS "" CACHE PATH "Where libzip and zlib for Windows are installed")
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${BRIMTOCK_WINDOWS_LIBS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs built here run under wine, in a wine folder of the build's own: the tests, and
# the build's own tools.
find_program(BRIMTOCK_WINE wine)
if(BRIMTOCK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR}/wine)
endif()

# The machine's own libraries are not for this target: pkg-config is pointed away from them.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${mingw_triple}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The DLL and the programs carry their own copies of libgcc, libstdc++ and winpthread, so
# that they need nothing beside them but Windows's own DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
