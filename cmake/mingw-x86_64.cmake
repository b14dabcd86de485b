# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
# The win32 thread model is preferred: the codec starts no threads, and its runtime then
# needs no pthread library at all. The posix compilers are taken when it is absent.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VINTRELS_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
