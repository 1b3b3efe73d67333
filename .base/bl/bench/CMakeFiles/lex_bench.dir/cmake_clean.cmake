file(REMOVE_RECURSE
  "CMakeFiles/lex_bench.dir/lex_bench.cpp.o"
  "CMakeFiles/lex_bench.dir/lex_bench.cpp.o.d"
  "lex_bench"
  "lex_bench.pdb"
)

# Per-language clean rules from dependency scanning.
foreach(lang CXX)
  include(CMakeFiles/lex_bench.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
