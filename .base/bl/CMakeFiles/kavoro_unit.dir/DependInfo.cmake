
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/mends/.base/tests/native/heatshrink_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/heatshrink_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/heatshrink_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jslex_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jslex_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jslex_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsnative_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsnative_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsnative_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/json_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/json_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/json_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsparse_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsparse_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsparse_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsutils_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsutils_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsutils_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvar_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvar_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvar_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvararray_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvararray_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvararray_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvarconv_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvarconv_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvarconv_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvargc_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvargc_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvargc_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvariterator_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvariterator_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvariterator_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jsvarstring_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jsvarstring_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jsvarstring_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/jswrapper_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/jswrapper_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/jswrapper_test.cpp.o.d"
  "/work/wt/mends/.base/tests/native/network_test.cpp" "CMakeFiles/kavoro_unit.dir/tests/native/network_test.cpp.o" "gcc" "CMakeFiles/kavoro_unit.dir/tests/native/network_test.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  "/work/wt/mends/.base/bl/CMakeFiles/kavoro_core.dir/DependInfo.cmake"
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
