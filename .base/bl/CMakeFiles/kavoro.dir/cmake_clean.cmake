file(REMOVE_RECURSE
  "CMakeFiles/kavoro.dir/targets/linux/main.cpp.o"
  "CMakeFiles/kavoro.dir/targets/linux/main.cpp.o.d"
  "kavoro"
  "kavoro.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/kavoro.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
