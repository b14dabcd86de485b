# Cross build for 64-bit Windows with Debian's mingw-w64 (x86_64-w64-mingw32).
# The win32 thread model is preferred: the codec starts no threads, and its runtime then
# needs no pthread library at all. The posix compilers are taken when it is absent.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VINTRELS_MINGW_TRIPLE x86_64-w64-mingw32)
foreach(lang_tool C:gcc CXX:g++)
  string(REPLACE ":" ";" pair "${lang_tool}")
  list(GET pair 0 lang)
  list(GET pair 1 tool)
  find_program(VINTRELS_MINGW_${lang} NAMES ${VINTRELS_MINGW_TRIPLE}-${tool}-win32
               ${VINTRELS_MINGW_TRIPLE}-${tool}-posix ${VINTRELS_MINGW_TRIPLE}-${tool} REQUIRED)
  set(CMAKE_${lang}_COMPILER ${VINTRELS_MINGW_${lang}})
endforeach()
find_program(CMAKE_RC_COMPILER NAMES ${VINTRELS_MINGW_TRIPLE}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${VINTRELS_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
