# The layers of the program as CMake targets. Every folder of src/ builds one or two OBJECT libraries
# with its sources listed; vellumar_core (into app_server.so and app_ui.so) gathers the Qt-free
# ones and app_ui.so the Qt ones. Before a part compiles, a check reads its files and refuses any
# quoted #include it has not declared, so the layering holds by construction:
#   core <- feature data/domain <- shared <- feature ui/providers <- app
#
#   vellumar_feature(<name>
#     DEPENDS    <feature>...   # whose data/domain this feature's data/domain (and ui) include
#     UI_DEPENDS <feature>...   # whose ui/providers (or data/domain) only this feature's ui includes
#     CORE       data/x.cpp domain/y.cpp ...     # Qt-free: into vellumar_core
#     UI         ui/z.cpp providers/w.cpp ...    # Qt: into app_ui
#     CHARTS     ui/c.cpp ...)                   # Qt Charts: into app_charts, loaded on first use
#
#   vellumar_part(<target> LAYER core|ui|charts SOURCES ... MAY_INCLUDE <prefix>... [LINKS <target>...])
#     for the folders that are no feature (core, platform, mcp, shared, app).
#
#   vellumar_require_listed(PATTERNS <glob>... LISTED <source>... WHERE <list>)
#     for the folders outside src/ (tests, bench, tools): they list their sources too.

set(VELLUMAR_CHECK_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake)

# Warnings are errors in our own code only; third-party headers come in as system headers.
add_library(vellumar_warnings INTERFACE)
target_compile_options(vellumar_warnings INTERFACE -Wall -Wextra -Wno-unused-parameter
  $<$<CXX_COMPILER_ID:GNU>:-Werror>)

# Reads the files of <target> before it compiles: a quoted include outside <allowed> fails the build.
function(vellumar_check_includes target)
  cmake_parse_arguments(C "" "" "FILES;ALLOWED;DENIED" ${ARGN})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes.stamp)
  set(args ${CMAKE_CURRENT_BINARY_DIR}/${target}.includes.cmake)
  file(CONFIGURE OUTPUT ${args} CONTENT
    "set(NAME ${target})\nset(FILES \"${C_FILES}\")\nset(ALLOWED \"${C_ALLOWED}\")\nset(DENIED \"${C_DENIED}\")\n")
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DARGS=${args} -DSTAMP=${stamp} -P ${VELLUMAR_CHECK_SCRIPT}
    DEPENDS ${C_FILES} ${args} ${VELLUMAR_CHECK_SCRIPT}
    COMMENT "Checking the includes of ${target}" VERBATIM)
  add_custom_target(${target}_includes DEPENDS ${stamp})
  add_dependencies(${target} ${target}_includes)
endfunction()

# The headers beside the listed sources are checked too (a header-only change re-runs the check
# after the next configure; CONFIGURE_DEPENDS makes the build notice a new header).
function(_vellumar_files_to_check out)
  set(files "")
  set(dirs "")
  foreach(src IN LISTS ARGN)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND files ${abs})
    get_filename_component(dir ${abs} DIRECTORY)
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  foreach(dir IN LISTS dirs)
    file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.h)
    list(APPEND files ${headers})
  endforeach()
  list(FILTER files EXCLUDE REGEX "\\.qrc$")
  list(REMOVE_DUPLICATES files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

function(vellumar_part target)
  cmake_parse_arguments(P "" "LAYER" "SOURCES;MAY_INCLUDE;DENY;LINKS" ${ARGN})
  add_library(${target} OBJECT ${P_SOURCES})
  # The program's own sources: the window state's test-only accessor of its connection is no friend
  # of the state here (shared/state/app_state.h), so the compiler refuses one defined in src/.
  target_compile_definitions(${target} PRIVATE VELLUMAR_PROGRAM_SOURCE)
  if(P_LAYER STREQUAL "core")
    target_link_libraries(${target} PUBLIC vellumar_core_deps ${P_LINKS})
    target_link_libraries(${target} PRIVATE vellumar_warnings)
    set_target_properties(${target} PROPERTIES AUTOMOC OFF AUTORCC OFF)
    # Each function and object in a section of its own, so app_server.so's link drops what nothing reaches.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    if(VELLUMAR_PCH)
      target_precompile_headers(${target} REUSE_FROM vellumar_pch_core)
    endif()
    set_property(GLOBAL APPEND PROPERTY VELLUMAR_CORE_PARTS ${target})
    list(APPEND P_DENY "platform/qt/" "shared/" "app/" "mcp/ui/")
  elseif(P_LAYER STREQUAL "ui")
    target_link_libraries(${target} PUBLIC vellumar_ui_deps ${P_LINKS})
    target_link_libraries(${target} PRIVATE vellumar_warnings)
    if(VELLUMAR_PCH)
      target_precompile_headers(${target} REUSE_FROM vellumar_pch_ui)
    endif()
    set_property(GLOBAL APPEND PROPERTY VELLUMAR_UI_PARTS ${target})
  elseif(P_LAYER STREQUAL "charts")
    # What draws with Qt Charts: the window's library neither holds it nor links Qt Charts.
    target_link_libraries(${target} PUBLIC vellumar_ui_deps Qt6::Charts ${P_LINKS})
    target_link_libraries(${target} PRIVATE vellumar_warnings)
    set_property(GLOBAL APPEND PROPERTY VELLUMAR_CHARTS_PARTS ${target})
  else()
    message(FATAL_ERROR "vellumar_part(${target}): LAYER core, ui or charts")
  endif()
  _vellumar_files_to_check(files ${P_SOURCES})
  vellumar_check_includes(${target} FILES ${files} ALLOWED ${P_MAY_INCLUDE} DENIED ${P_DENY})
endfunction()

function(vellumar_feature name)
  cmake_parse_arguments(F "" "" "DEPENDS;UI_DEPENDS;CORE;UI;CHARTS" ${ARGN})
  # A source in the feature's folders but in no list would be missing from the program: say so.
  file(GLOB present RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/data/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/domain/*.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/ui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/providers/*.cpp)
  foreach(src IN LISTS present)
    if(NOT src IN_LIST F_CORE AND NOT src IN_LIST F_UI AND NOT src IN_LIST F_CHARTS)
      message(FATAL_ERROR "src/features/${name}/${src} is in neither list of "
        "src/features/${name}/CMakeLists.txt: add it under CORE (data/, domain/) or UI (ui/, providers/).")
    endif()
  endforeach()
  set(core_allowed core/ platform/ features/${name}/data/ features/${name}/domain/)
  set(core_links "")
  foreach(dep IN LISTS F_DEPENDS)
    list(APPEND core_allowed features/${dep}/data/ features/${dep}/domain/)
    list(APPEND core_links feature_${dep}_core)
  endforeach()
  if(F_CORE)
    # Linking the declared features also makes CMake refuse a cycle between them.
    vellumar_part(feature_${name}_core LAYER core SOURCES ${F_CORE} MAY_INCLUDE ${core_allowed}
      LINKS ${core_links})
  endif()
  if(F_UI AND VELLUMAR_BUILD_UI)
    set(ui_allowed ${core_allowed} shared/ features/${name}/)
    set(ui_links ${core_links})
    if(F_CORE)
      list(APPEND ui_links feature_${name}_core)
    endif()
    # Screens may use each other both ways (a screen may host another feature's dialogs while that
    # feature's screens read its providers), so UI_DEPENDS only widens what the check allows; the
    # Qt-free parts above stay a graph without cycles. State every screen reads (settings, privacy
    # mode, the exchange-rate table) lives in shared/state, so no screen depends on a feature for it.
    foreach(dep IN LISTS F_UI_DEPENDS)
      list(APPEND ui_allowed features/${dep}/)
    endforeach()
    vellumar_part(feature_${name}_ui LAYER ui SOURCES ${F_UI} MAY_INCLUDE ${ui_allowed}
      LINKS ${ui_links})
    if(F_CHARTS)
      vellumar_part(feature_${name}_charts LAYER charts SOURCES ${F_CHARTS} MAY_INCLUDE ${ui_allowed}
        LINKS ${ui_links})
    endif()
  endif()
endfunction()

# The object files of every part of one layer (VELLUMAR_CORE_PARTS, VELLUMAR_UI_PARTS or
# VELLUMAR_CHARTS_PARTS).
function(vellumar_parts_objects out layer)
  get_property(parts GLOBAL PROPERTY ${layer})
  set(objects "")
  foreach(part IN LISTS parts)
    list(APPEND objects $<TARGET_OBJECTS:${part}>)
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# Stops the configure step when a file matching one of <patterns> (globs under the current folder)
# is in none of the <listed> sources: a file left out of its list would silently not be built.
#   vellumar_require_listed(PATTERNS *_bench.cpp support/*.cpp LISTED ${sources} WHERE "bench/CMakeLists.txt")
function(vellumar_require_listed)
  cmake_parse_arguments(R "" "WHERE" "PATTERNS;LISTED" ${ARGN})
  set(listed "")
  foreach(src IN LISTS R_LISTED)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND listed ${abs})
  endforeach()
  set(globs "")
  foreach(pattern IN LISTS R_PATTERNS)
    list(APPEND globs ${CMAKE_CURRENT_SOURCE_DIR}/${pattern})
  endforeach()
  file(GLOB present CONFIGURE_DEPENDS ${globs})
  foreach(file IN LISTS present)
    if(NOT file IN_LIST listed)
      file(RELATIVE_PATH shown ${CMAKE_SOURCE_DIR} ${file})
      message(FATAL_ERROR "${shown} is in no source list: add it to ${R_WHERE}.")
    endif()
  endforeach()
endfunction()
