# cmake -DMODULE=<OrvantaFolders.cmake> -DWORK=<folder> -DFOLDERS=<a,b,...> -DFAILS=<bool>
#       -DEXPECT=<regex> [-DREFUSE=<regex>] -P CheckFolderList.cmake
# Writes into WORK a project whose folder list is FOLDERS, beside the folders "present" and
# "also-present" (each with a CMakeLists.txt that says it was added) and "empty" (without one),
# configures it, and checks that the configure fails exactly when FAILS is set, that its output
# matches EXPECT and, when REFUSE is given, that it does not match REFUSE.
file(REMOVE_RECURSE "${WORK}")
string(REPLACE "," " " list "${FOLDERS}")
file(WRITE "${WORK}/source/CMakeLists.txt"
     "cmake_minimum_required(VERSION 3.18)\nproject(FolderList NONE)\ninclude(\"${MODULE}\")\n"
     "orv_add_subdirectories(${list})\n")
foreach(folder present also-present)
  file(WRITE "${WORK}/source/${folder}/CMakeLists.txt" "message(STATUS \"added ${folder}\")\n")
endforeach()
file(MAKE_DIRECTORY "${WORK}/source/empty")

execute_process(COMMAND "${CMAKE_COMMAND}" -S "${WORK}/source" -B "${WORK}/build"
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(FAILS AND result EQUAL 0)
  message(FATAL_ERROR "The configure succeeded:\n${output}")
elseif(NOT FAILS AND NOT result EQUAL 0)
  message(FATAL_ERROR "The configure failed (${result}):\n${output}")
endif()
# The message is wrapped at the width of the terminal; the check reads it as one line.
string(REGEX REPLACE "[ \n]+" " " flat "${output}")
if(NOT flat MATCHES "${EXPECT}")
  message(FATAL_ERROR "The output does not match \"${EXPECT}\":\n${output}")
endif()
if(REFUSE AND flat MATCHES "${REFUSE}")
  message(FATAL_ERROR "The output matches \"${REFUSE}\":\n${output}")
endif()
file(REMOVE_RECURSE "${WORK}")
