# The folder lists of the build.

# orv_add_subdirectories(<folder>...): add_subdirectory for each folder, in the order given.
# Every folder must hold a CMakeLists.txt; otherwise the configure stops and names the list
# and the folders missing from it, instead of building without them.
function(orv_add_subdirectories)
  set(missing "")
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/CMakeLists.txt")
      list(APPEND missing "${folder}")
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " names)
    message(FATAL_ERROR "${CMAKE_CURRENT_LIST_FILE} lists folders without a CMakeLists.txt: ${names}")
  endif()
  foreach(folder IN LISTS ARGN)
    add_subdirectory("${folder}")
  endforeach()
endfunction()
