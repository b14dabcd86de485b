# Cross build for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32).
# The win32 thread model is preferred: the codec starts no threads, and its runtime then
# needs no pthread library at all. The posix compilers are taken when it is absent.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VINTRELS_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
