# Refuses a quoted #include that the including target has not declared.
#   cmake -DARGS=<file> [-DSTAMP=<file>] -P check_includes.cmake
# where ARGS sets NAME (the target), FILES, ALLOWED and DENIED (lists of include prefixes).
# Every `#include "x/y.h"` in FILES must start with one of ALLOWED and with none of DENIED (DENIED
# wins). Angle-bracket includes (system and third-party headers) are not checked. On success the
# STAMP file is touched, so the build re-checks only when a file of the target changes.
# A screen (a file under a ui/ folder) that calls database() is refused as well: screens reach the
# ledger only through the window state's write() and read(), which run on workers.
cmake_minimum_required(VERSION 3.25)
include(${ARGS})

set(problems "")
foreach(file IN LISTS FILES)
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    set(ok FALSE)
    foreach(prefix IN LISTS ALLOWED)
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok TRUE)
        break()
      endif()
    endforeach()
    foreach(prefix IN LISTS DENIED)
      string(FIND "${header}" "${prefix}" at)
      if(at EQUAL 0)
        set(ok FALSE)
      endif()
    endforeach()
    if(NOT ok)
      string(APPEND problems "  ${file}: \"${header}\"\n")
    endif()
  endforeach()
endforeach()

set(screens_with_sql "")
foreach(file IN LISTS FILES)
  if(file MATCHES "/ui/")
    file(STRINGS "${file}" calls REGEX "database\\(\\)")
    if(calls)
      string(APPEND screens_with_sql "  ${file}\n")
    endif()
  endif()
endforeach()
if(screens_with_sql)
  message(FATAL_ERROR "${NAME}: screens call database() (use the state's write() or read(), or a provider):\n"
    "${screens_with_sql}")
endif()

if(problems)
  list(JOIN ALLOWED " " allowed_text)
  message(FATAL_ERROR "${NAME} includes headers it does not declare:\n${problems}"
    "It may include: ${allowed_text}\n"
    "Declare the feature in DEPENDS or UI_DEPENDS of its CMakeLists.txt (layers point one way: "
    "core <- feature data/domain <- shared <- feature ui/providers <- app).")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
