if(EXISTS "/work/wt/mends/.base/bl/kavoro_unit")
  if(NOT EXISTS "/work/wt/mends/.base/bl/kavoro_unit[1]_tests.cmake" OR
     NOT "/work/wt/mends/.base/bl/kavoro_unit[1]_tests.cmake" IS_NEWER_THAN "/work/wt/mends/.base/bl/kavoro_unit" OR
     NOT "/work/wt/mends/.base/bl/kavoro_unit[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/wt/mends/.base/bl/kavoro_unit]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/wt/mends/.base/bl]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[ENVIRONMENT;UBSAN_OPTIONS=print_stacktrace=1;TIMEOUT;300]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[kavoro_unit_TESTS]==]
      CTEST_FILE [==[/work/wt/mends/.base/bl/kavoro_unit[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/wt/mends/.base/bl/kavoro_unit[1]_tests.cmake")
else()
  add_test(kavoro_unit_NOT_BUILT kavoro_unit_NOT_BUILT)
endif()
