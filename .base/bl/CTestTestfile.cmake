# CMake generated Testfile for 
# Source directory: /work/wt/mends/.base
# Build directory: /work/wt/mends/.base/bl
# 
# This file includes the relevant testing commands required for 
# testing this directory and lists subdirectories to be tested as well.
include("/work/wt/mends/.base/bl/kavoro_unit[1]_include.cmake")
add_test(py_cli_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/cli_test.py")
set_tests_properties(py_cli_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" RESOURCE_LOCK "tcp2323" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_console_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/console_test.py")
set_tests_properties(py_console_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_flash_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/flash_test.py")
set_tests_properties(py_flash_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_gpio_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/gpio_test.py")
set_tests_properties(py_gpio_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_lang_diff_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/lang_diff_test.py")
set_tests_properties(py_lang_diff_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_pretokenise_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/pretokenise_test.py")
set_tests_properties(py_pretokenise_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_save_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/save_test.py")
set_tests_properties(py_save_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_script_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/script_test.py")
set_tests_properties(py_script_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_stdlib_diff_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/stdlib_diff_test.py")
set_tests_properties(py_stdlib_diff_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_telnet_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/telnet_test.py")
set_tests_properties(py_telnet_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" RESOURCE_LOCK "tcp2323" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_timers_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/timers_test.py")
set_tests_properties(py_timers_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(py_utils_diff_test "/root/.pyenv/shims/python3" "/work/wt/mends/.base/tests/native/utils_diff_test.py")
set_tests_properties(py_utils_diff_test PROPERTIES  ENVIRONMENT "KAVORO=/work/wt/mends/.base/bl/kavoro;KAVORO_ROOT=/work/wt/mends/.base;PYTHONDONTWRITEBYTECODE=1;UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "600" WORKING_DIRECTORY "/work/wt/mends/.base/bl" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;178;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
add_test(js_tests "/work/wt/mends/.base/bl/kavoro" "--test-all")
set_tests_properties(js_tests PROPERTIES  ENVIRONMENT "UBSAN_OPTIONS=print_stacktrace=1" TIMEOUT "1200" WORKING_DIRECTORY "/work/wt/mends/.base/bl/jstests" _BACKTRACE_TRIPLES "/work/wt/mends/.base/CMakeLists.txt;191;add_test;/work/wt/mends/.base/CMakeLists.txt;0;")
subdirs("bench")
