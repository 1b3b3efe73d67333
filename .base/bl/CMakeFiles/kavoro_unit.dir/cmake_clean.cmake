file(REMOVE_RECURSE
  "CMakeFiles/kavoro_unit.dir/tests/native/heatshrink_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/heatshrink_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jslex_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jslex_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsnative_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsnative_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/json_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/json_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsparse_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsparse_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsutils_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsutils_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvar_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvar_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvararray_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvararray_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvarconv_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvarconv_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvargc_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvargc_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvariterator_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvariterator_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvarstring_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jsvarstring_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/jswrapper_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/jswrapper_test.cpp.o.d"
  "CMakeFiles/kavoro_unit.dir/tests/native/network_test.cpp.o"
  "CMakeFiles/kavoro_unit.dir/tests/native/network_test.cpp.o.d"
  "kavoro_unit"
  "kavoro_unit.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kavoro_unit.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
