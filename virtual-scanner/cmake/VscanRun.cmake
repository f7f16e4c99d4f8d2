# Running programs under vscan-run from CTest.
#
# vscan-run is ${CMAKE_BINARY_DIR}/bin/vscan-run (target vscan-run), vscan-page ${ORLIX_VSCAN_PAGE}.
# The command's LD_PRELOAD is vscan-run's usleep() for umockdev's preload (runner/ClientYield.c), the LD_PRELOAD vscan-run is
# given, then umockdev's preload. In ASan builds the ASan runtime is
# put first, PYTHONMALLOC=malloc is set and, unless LSAN_OPTIONS is set, leaks of code that is not
# ours are suppressed (lsan-outside.supp). In ThreadSanitizer builds a command that is not ours
# but loads our libraries needs LD_PRELOAD=<libtsan> given to vscan-run (orlix_vscan_sanitizer_runtime); a
# GoogleTest program under vscan-run gets tsan-outside.supp (races inside umockdev's preload).
#
#   orlix_add_vscan_test(<name> [LABEL e2e] SCENARIOS <file>... COMMAND <program> [args...])
#     one CTest test: COMMAND under vscan-run with one virtual scanner per scenario.
#
#   orlix_add_vscan_gtest(<name> [LABEL e2e] SCENARIOS <file>... SOURCES ... LIBS ...)
#     a GoogleTest program each of whose test cases runs under its own vscan-run.

# vscan-page, which writes the bytes of a scenario's page (target vscan-page).
set(ORLIX_VSCAN_PAGE ${CMAKE_BINARY_DIR}/bin/vscan-page)

function(orlix_vscan_sanitizer_runtime out)
  set(path "")
  if(ORLIX_SANITIZE OR ORLIX_TSAN)
    if(ORLIX_SANITIZE)
      set(runtime libasan.so)
    else()
      set(runtime libtsan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

function(orlix_vscan_scenario_args out)
  set(args "")
  foreach(s IN LISTS ARGN)
    list(APPEND args --scenario ${s})
  endforeach()
  set(${out} "${args}" PARENT_SCOPE)
endfunction()

function(orlix_add_vscan_test name)
  cmake_parse_arguments(V "" "LABEL" "SCENARIOS;COMMAND" ${ARGN})
  if(NOT V_LABEL)
    set(V_LABEL e2e)
  endif()
  orlix_vscan_scenario_args(args ${V_SCENARIOS})
  add_test(NAME ${name} COMMAND $<TARGET_FILE:vscan-run> ${args} -- ${V_COMMAND})
  set_tests_properties(${name} PROPERTIES LABELS ${V_LABEL} TIMEOUT 600)
endfunction()

function(orlix_add_vscan_gtest name)
  cmake_parse_arguments(V "" "LABEL" "SCENARIOS;SOURCES;LIBS" ${ARGN})
  if(NOT V_LABEL)
    set(V_LABEL e2e)
  endif()
  orlix_vscan_scenario_args(args ${V_SCENARIOS})
  add_executable(${name} ${V_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${V_LIBS})
  add_dependencies(${name} vscan-run)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/bin/vscan-run;${args};--")
  set(environment "")
  if(ORLIX_TSAN)
    set(environment ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/virtual-scanner/tsan-outside.supp")
  endif()
  gtest_discover_tests(${name} PROPERTIES LABELS ${V_LABEL} TIMEOUT 600 ${environment} DISCOVERY_TIMEOUT 300)
endfunction()
