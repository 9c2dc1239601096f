# The Windows host's tests for CTest: the cross build and one Wine session are fixtures of the run;
# every test case of the Windows test program is a CTest test of its own, run under Wine. A case
# that Wine cannot show skips with a message that names the Wine limitation.
set(VELLUMAR_WINE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/wine.sh)
set(VELLUMAR_WIN32_BUILD_DIR ${CMAKE_BINARY_DIR}/win32)
set(VELLUMAR_WINE_STATE_DIR ${CMAKE_BINARY_DIR}/win32-wine)
set(VELLUMAR_WIN32_TESTS ${VELLUMAR_WIN32_BUILD_DIR}/host_win32_tests.exe)

add_test(NAME win32.build
  COMMAND bash ${VELLUMAR_WINE_SCRIPT} build ${CMAKE_SOURCE_DIR} ${VELLUMAR_WIN32_BUILD_DIR})
set_tests_properties(win32.build PROPERTIES FIXTURES_SETUP win32_build TIMEOUT 1800)
add_test(NAME win32.wine_start COMMAND bash ${VELLUMAR_WINE_SCRIPT} start ${VELLUMAR_WINE_STATE_DIR})
set_tests_properties(win32.wine_start PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
add_test(NAME win32.wine_stop COMMAND bash ${VELLUMAR_WINE_SCRIPT} stop ${VELLUMAR_WINE_STATE_DIR})
set_tests_properties(win32.wine_stop PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)

# The cases are read from the sources, since the program is built only when the tests run.
include(${CMAKE_CURRENT_LIST_DIR}/test_sources.cmake)
set(VELLUMAR_WIN32_TEST_FILES "")
foreach(source ${VELLUMAR_WIN32_TEST_SOURCES})
  list(APPEND VELLUMAR_WIN32_TEST_FILES ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
file(GLOB present_wintests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_wintest.cpp)
foreach(source IN LISTS present_wintests)
  if(NOT source IN_LIST VELLUMAR_WIN32_TEST_FILES)
    file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${source})
    message(FATAL_ERROR "${shown} is in no source list: add it to tests/host/win32/test_sources.cmake.")
  endif()
endforeach()
set(VELLUMAR_WIN32_CASES)
foreach(source ${VELLUMAR_WIN32_TEST_FILES})
  file(STRINGS ${source} declarations REGEX "^TEST(_F)?\\(")
  foreach(declaration ${declarations})
    if(NOT declaration MATCHES "^TEST(_F)?\\(([A-Za-z0-9_]+), *([A-Za-z0-9_]+)\\)")
      message(FATAL_ERROR "${source}: keep each test's declaration on one line: ${declaration}")
    endif()
    set(case ${CMAKE_MATCH_2}.${CMAKE_MATCH_3})
    list(APPEND VELLUMAR_WIN32_CASES ${case})
    add_test(NAME win32.${case}
      COMMAND bash ${VELLUMAR_WINE_SCRIPT} run ${VELLUMAR_WINE_STATE_DIR} ${VELLUMAR_WIN32_TESTS} --gtest_filter=${case})
    set_tests_properties(win32.${case} PROPERTIES
      FIXTURES_REQUIRED "win32_build;wine"
      PASS_REGULAR_EXPRESSION "\\[  PASSED  \\] 1 test\\."
      SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\] 1 test"
      TIMEOUT 300)
  endforeach()
endforeach()

# The reading above found every case the program has, and no other.
add_test(NAME win32.cases_registered
  COMMAND bash ${VELLUMAR_WINE_SCRIPT} check-list ${VELLUMAR_WINE_STATE_DIR} ${VELLUMAR_WIN32_TESTS}
    ${VELLUMAR_WIN32_CASES})
set_tests_properties(win32.cases_registered PROPERTIES FIXTURES_REQUIRED "win32_build;wine" TIMEOUT 300)
