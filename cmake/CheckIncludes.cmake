# Product code includes only the renderer's SDK (platform/glimra/sdk/); its
# tests and the benchmarks may drive the implementation. Run at configure
# time and, as a test, with
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckRendererIncludes.cmake
# A tree given as SOURCE_DIR is judged as the project's own.
if(NOT SOURCE_DIR)
  set(SOURCE_DIR ${PROJECT_SOURCE_DIR})
endif()
set(faults)
foreach(folder foundation solver ui shading render standalone max tools)
  file(GLOB_RECURSE sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(source ${sources})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${source})
    if(rel MATCHES "/tests/")
      continue()
    endif()
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"platform/glimra/")
    foreach(line ${includes})
      if(NOT line MATCHES "\"platform/glimra/sdk/")
        list(APPEND faults "${rel}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Product code includes the renderer's implementation, not its sdk/:\n  ${text}")
endif()
