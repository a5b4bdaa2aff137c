# Helpers shared by the component folders.
#
# Containers: orv_add_container(<deliverable> SOURCES ... [LIBS ...]) builds one container
# library, e.g. orv_add_container(orv-readerapi-container SOURCES ReaderApiEntry.cpp ...
# LIBS orv-vek-reader orv-readerapi-pcsc). One of its sources instantiates the exports:
#   #include "vek/plugin/VekPluginAdapter.hpp"
#   ORV_VEK_PLUGIN_EXPORTS(MyContainer, "log-name", nullptr);   // or a void() noexcept entry step
# (at global scope, once per library). A card container passes
# orv::vek::plugin::register_card_readers as its entry step (vek/plugin/CardReaderRegistration.hpp,
# LIBS orv-vek-plugin-card-readers), which also releases its idle PC/SC contexts at unload.
# It gives <deliverable>.so (a MODULE: hidden visibility, exactly the eight exports, every
# symbol resolved at link time, the project's static libraries linked into it so that it has
# its own registries) and beside it <deliverable>.zip, the package: the library and a
# "manifest.json" {"container": file name, "hash": upper-case SHA-256 of the library}. The
# target properties ORV_CONTAINER_FILE and ORV_CONTAINER_PACKAGE name the two files.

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

set(ORV_CONTAINER_EXPORTS_MAP ${CMAKE_CURRENT_LIST_DIR}/ContainerExports.map)
set(ORV_CONTAINER_PACKAGE_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/ContainerPackage.cmake)

function(orv_add_container target)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${target} MODULE ${ARG_SOURCES})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${ORV_CONTAINER_EXPORTS_MAP})
  # "local: *" also hides what the static libraries bring, so nothing binds across host and
  # library.
  target_link_options(${target} PRIVATE "LINKER:--version-script=${ORV_CONTAINER_EXPORTS_MAP}" "LINKER:-z,defs")
  target_link_libraries(${target} PRIVATE orv-vek-plugin-adapter ${ARG_LIBS})
  set(package $<TARGET_FILE_DIR:${target}>/${target}.zip)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${target}> -DPACKAGE=${package}
            -P ${ORV_CONTAINER_PACKAGE_SCRIPT}
    VERBATIM)
  set_target_properties(${target} PROPERTIES
    ORV_CONTAINER_FILE $<TARGET_FILE:${target}>
    ORV_CONTAINER_PACKAGE ${package})
endfunction()
