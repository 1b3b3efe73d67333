
# Consider dependencies only in project.
set(CMAKE_DEPENDS_IN_PROJECT_ONLY OFF)

# The set of languages for which implicit dependencies are needed:
set(CMAKE_DEPENDS_LANGUAGES
  )

# The set of dependency files which are needed:
set(CMAKE_DEPENDS_DEPENDENCY_FILES
  "/work/wt/mends/.base/bl/gen/jswrapper.cpp" "CMakeFiles/kavoro_core.dir/gen/jswrapper.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/gen/jswrapper.cpp.o.d"
  "/work/wt/mends/.base/libs/compression/heatshrink/heatshrink.cpp" "CMakeFiles/kavoro_core.dir/libs/compression/heatshrink/heatshrink.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/compression/heatshrink/heatshrink.cpp.o.d"
  "/work/wt/mends/.base/libs/compression/jswrap_heatshrink.cpp" "CMakeFiles/kavoro_core.dir/libs/compression/jswrap_heatshrink.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/compression/jswrap_heatshrink.cpp.o.d"
  "/work/wt/mends/.base/libs/math/jswrap_math.cpp" "CMakeFiles/kavoro_core.dir/libs/math/jswrap_math.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/math/jswrap_math.cpp.o.d"
  "/work/wt/mends/.base/libs/network/linux/network_linux.cpp" "CMakeFiles/kavoro_core.dir/libs/network/linux/network_linux.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/network/linux/network_linux.cpp.o.d"
  "/work/wt/mends/.base/libs/network/network.cpp" "CMakeFiles/kavoro_core.dir/libs/network/network.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/network/network.cpp.o.d"
  "/work/wt/mends/.base/libs/network/telnet/jswrap_telnet.cpp" "CMakeFiles/kavoro_core.dir/libs/network/telnet/jswrap_telnet.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/network/telnet/jswrap_telnet.cpp.o.d"
  "/work/wt/mends/.base/libs/network/telnet/telnet.cpp" "CMakeFiles/kavoro_core.dir/libs/network/telnet/telnet.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/libs/network/telnet/telnet.cpp.o.d"
  "/work/wt/mends/.base/src/jsdevices.cpp" "CMakeFiles/kavoro_core.dir/src/jsdevices.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsdevices.cpp.o.d"
  "/work/wt/mends/.base/src/jsflags.cpp" "CMakeFiles/kavoro_core.dir/src/jsflags.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsflags.cpp.o.d"
  "/work/wt/mends/.base/src/jsflash.cpp" "CMakeFiles/kavoro_core.dir/src/jsflash.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsflash.cpp.o.d"
  "/work/wt/mends/.base/src/jsinteractive.cpp" "CMakeFiles/kavoro_core.dir/src/jsinteractive.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsinteractive.cpp.o.d"
  "/work/wt/mends/.base/src/jsinteractive_events.cpp" "CMakeFiles/kavoro_core.dir/src/jsinteractive_events.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsinteractive_events.cpp.o.d"
  "/work/wt/mends/.base/src/jsinteractive_state.cpp" "CMakeFiles/kavoro_core.dir/src/jsinteractive_state.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsinteractive_state.cpp.o.d"
  "/work/wt/mends/.base/src/jslex.cpp" "CMakeFiles/kavoro_core.dir/src/jslex.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jslex.cpp.o.d"
  "/work/wt/mends/.base/src/jslextape.cpp" "CMakeFiles/kavoro_core.dir/src/jslextape.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jslextape.cpp.o.d"
  "/work/wt/mends/.base/src/jsnative.cpp" "CMakeFiles/kavoro_core.dir/src/jsnative.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsnative.cpp.o.d"
  "/work/wt/mends/.base/src/jsparse.cpp" "CMakeFiles/kavoro_core.dir/src/jsparse.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsparse.cpp.o.d"
  "/work/wt/mends/.base/src/jsparse_expr.cpp" "CMakeFiles/kavoro_core.dir/src/jsparse_expr.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsparse_expr.cpp.o.d"
  "/work/wt/mends/.base/src/jsparse_func.cpp" "CMakeFiles/kavoro_core.dir/src/jsparse_func.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsparse_func.cpp.o.d"
  "/work/wt/mends/.base/src/jsparse_stmt.cpp" "CMakeFiles/kavoro_core.dir/src/jsparse_stmt.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsparse_stmt.cpp.o.d"
  "/work/wt/mends/.base/src/jspin.cpp" "CMakeFiles/kavoro_core.dir/src/jspin.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jspin.cpp.o.d"
  "/work/wt/mends/.base/src/jsutils.cpp" "CMakeFiles/kavoro_core.dir/src/jsutils.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsutils.cpp.o.d"
  "/work/wt/mends/.base/src/jsvar.cpp" "CMakeFiles/kavoro_core.dir/src/jsvar.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvar.cpp.o.d"
  "/work/wt/mends/.base/src/jsvararray.cpp" "CMakeFiles/kavoro_core.dir/src/jsvararray.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvararray.cpp.o.d"
  "/work/wt/mends/.base/src/jsvarconv.cpp" "CMakeFiles/kavoro_core.dir/src/jsvarconv.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvarconv.cpp.o.d"
  "/work/wt/mends/.base/src/jsvargc.cpp" "CMakeFiles/kavoro_core.dir/src/jsvargc.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvargc.cpp.o.d"
  "/work/wt/mends/.base/src/jsvariterator.cpp" "CMakeFiles/kavoro_core.dir/src/jsvariterator.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvariterator.cpp.o.d"
  "/work/wt/mends/.base/src/jsvarstring.cpp" "CMakeFiles/kavoro_core.dir/src/jsvarstring.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jsvarstring.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_array.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_array.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_array.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_error.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_error.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_error.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_flash.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_flash.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_flash.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_functions.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_functions.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_functions.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_interactive.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_interactive.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_interactive.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_io.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_io.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_io.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_json.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_json.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_json.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_kavoro.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_kavoro.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_kavoro.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_modules.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_modules.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_modules.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_number.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_number.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_number.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_object.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_object.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_object.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_regexp.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_regexp.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_regexp.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_storage.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_storage.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_storage.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_string.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_string.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_string.cpp.o.d"
  "/work/wt/mends/.base/src/jswrap_system.cpp" "CMakeFiles/kavoro_core.dir/src/jswrap_system.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrap_system.cpp.o.d"
  "/work/wt/mends/.base/src/jswrapper.cpp" "CMakeFiles/kavoro_core.dir/src/jswrapper.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/src/jswrapper.cpp.o.d"
  "/work/wt/mends/.base/targets/linux/jshardware.cpp" "CMakeFiles/kavoro_core.dir/targets/linux/jshardware.cpp.o" "gcc" "CMakeFiles/kavoro_core.dir/targets/linux/jshardware.cpp.o.d"
  )

# Targets to which this target links.
set(CMAKE_TARGET_LINKED_INFO_FILES
  )

# Fortran module output directory.
set(CMAKE_Fortran_TARGET_MODULE_DIR "")
