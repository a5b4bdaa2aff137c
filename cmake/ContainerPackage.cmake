# cmake -DLIBRARY=<container .so> -DPACKAGE=<zip> -P ContainerPackage.cmake: writes the package
# of a container library, the library and its "manifest.json" side by side in one zip.
if(NOT LIBRARY OR NOT PACKAGE)
  message(FATAL_ERROR "LIBRARY and PACKAGE are required")
endif()
get_filename_component(library_name ${LIBRARY} NAME)
get_filename_component(package_name ${PACKAGE} NAME)
set(staging ${PACKAGE}.staging)
file(REMOVE_RECURSE ${staging})
file(MAKE_DIRECTORY ${staging})
file(COPY ${LIBRARY} DESTINATION ${staging})
file(SHA256 ${LIBRARY} hash)
string(TOUPPER ${hash} hash)
file(WRITE ${staging}/manifest.json "{\"container\":\"${library_name}\",\"hash\":\"${hash}\"}")
# Written beside and renamed, so that a reader never sees half a package.
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${PACKAGE}.part --format=zip ${library_name} manifest.json
                WORKING_DIRECTORY ${staging} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not write ${package_name}")
endif()
file(RENAME ${PACKAGE}.part ${PACKAGE})
file(REMOVE_RECURSE ${staging})
