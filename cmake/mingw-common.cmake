# Shared by the mingw-w64 toolchain files: they set CMAKE_SYSTEM_PROCESSOR and
# VINTRELS_MINGW_TRIPLE, then include this.
set(CMAKE_SYSTEM_NAME Windows)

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
