# Helpers shared by the component folders.

include(${CMAKE_CURRENT_LIST_DIR}/OrvantaFolders.cmake)

# orv_add_library(<target> SOURCES ... [LIBS ...]): a static library of one component,
# whose public headers are included as "framework/...", "vek/..." from src/.
function(orv_add_library target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_LIBS})
endfunction()

# orv_add_test(<target> SOURCES ... [LIBS ...] [PROPERTIES ...]): a GoogleTest program whose
# cases CTest runs one by one, so that `ctest -j` spreads them over the cores. Every test
# program carries the LeakSanitizer suppressions of tests/support/LsanSuppressions.cpp.
function(orv_add_test target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${target} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/support/LsanSuppressions.cpp)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${ARG_PROPERTIES})
endfunction()
