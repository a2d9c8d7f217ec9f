# Fails when a file of src/ includes a path that climbs out of the directory it names ("../").
# The include views of the layers (CMakeLists.txt) cannot stop such an include, since the
# compiler resolves it from the directory of the file itself.
#   cmake -DSOURCE_DIR=<src> -P check_relative_includes.cmake
file(GLOB_RECURSE files ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(found "")
foreach(file ${files})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\.")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
    string(APPEND found "  ${name}: ${line}\n")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "includes that climb out of their folder (name the folder instead):\n${found}")
endif()
