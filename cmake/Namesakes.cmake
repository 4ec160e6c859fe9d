# The test that no two of the tree's static libraries define one external
# symbol, over the libraries as built.
function(kindralis_namesakes_test)
  kindralis_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(archives)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(type STREQUAL "STATIC_LIBRARY" AND NOT excluded)
      list(APPEND archives $<TARGET_FILE:${target}>)
    endif()
  endforeach()
  add_test(NAME Layers.NoSymbolDefinedTwice COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/Namesakes.sh ${archives}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
endfunction()
