# Labels for tests that gtest_discover_tests finds only when CTest runs: the
# label is set by a file CTest reads after the program's own list of tests.
#   kindralis_label_tests(LABEL label TARGET test_program TESTS Suite.Name ...)
function(kindralis_label_tests)
  cmake_parse_arguments(ARG "" "LABEL;TARGET" "TESTS" ${ARGN})
  get_target_property(source_dir ${ARG_TARGET} SOURCE_DIR)
  get_target_property(binary_dir ${ARG_TARGET} BINARY_DIR)
  set(file ${binary_dir}/${ARG_TARGET}_${ARG_LABEL}_labels.cmake)
  list(JOIN ARG_TESTS " " tests)
  file(WRITE ${file} "set_tests_properties(${tests} PROPERTIES LABELS ${ARG_LABEL})\n")
  set_property(DIRECTORY ${source_dir} APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
