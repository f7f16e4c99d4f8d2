# Running commands under vscan-run from CTest.
#
#   orlix_add_vscan_test(<name> [LABEL e2e] SCENARIOS <file>... COMMAND <program> [args...])
#
# registers a test that runs COMMAND under vscan-run with one virtual scanner per scenario.
# In sanitizer builds the sanitizer runtime is preloaded in front of umockdev's preload, so
# that outside programs (lsusb, scanimage, python3) can load our sanitized libraries; python3
# then runs with PYTHONMALLOC=malloc, and leaks are reported only for our own code.

function(orlix_vscan_sanitizer_env out)
  set(env "")
  if(ORLIX_SANITIZE OR ORLIX_TSAN)
    if(ORLIX_SANITIZE)
      set(runtime libasan.so)
    else()
      set(runtime libtsan.so)
    endif()
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    list(APPEND env "LD_PRELOAD=${path}" "PYTHONMALLOC=malloc"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/virtual-scanner/lsan-outside.supp:print_suppressions=0"
         "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()

function(orlix_add_vscan_test name)
  cmake_parse_arguments(V "" "LABEL" "SCENARIOS;COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT V_LABEL)
    set(V_LABEL e2e)
  endif()
  set(args "")
  foreach(s IN LISTS V_SCENARIOS)
    list(APPEND args --scenario ${s})
  endforeach()
  add_test(NAME ${name} COMMAND $<TARGET_FILE:vscan-run> ${args} -- ${V_COMMAND})
  orlix_vscan_sanitizer_env(env)
  set_tests_properties(${name} PROPERTIES LABELS ${V_LABEL} ENVIRONMENT "${env};${V_ENVIRONMENT}" TIMEOUT 120)
endfunction()
