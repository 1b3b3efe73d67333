file(REMOVE_RECURSE
  "CMakeFiles/kavoro_tables"
  "gen/jswrap_decls.h"
  "gen/jswrapper.cpp"
  "gen/jswrapper.stamp"
)

# Per-language clean rules from dependency scanning.
foreach(lang )
  include(CMakeFiles/kavoro_tables.dir/cmake_clean_${lang}.cmake OPTIONAL)
endforeach()
