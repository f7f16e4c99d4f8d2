# Project-wide compile settings and helpers.

# Fixed system paths; the test build points them into the build tree.
set(ORLIX_DEBUG_CONF "/tmp/DrvLog/Debug.conf" CACHE STRING "Driver debug configuration file")
set(ORLIX_HVLLD_CONF "/etc/sane.d/HVLLD.conf" CACHE STRING "Drivers' USB reset configuration file")
set(ORLIX_HVLLD_CONF_FALLBACK "/usr/local/etc/sane.d/HVLLD.conf" CACHE STRING
    "Drivers' USB reset configuration file read when the first cannot be opened")
set(ORLIX_SANE_CONFIG_DIRS "/usr/local/etc/sane.d/;/etc/sane.d/" CACHE STRING "Backend configuration folders, in search order")
set(ORLIX_INSTALL_ROOT "/opt/OrlixScan" CACHE STRING "Application installation root")
set(ORLIX_APP_CONFIG_DIR "/opt/printer/orlix/main/orlixconfig" CACHE STRING
    "Application configuration folder (per-model settings files, user log)")
set(ORLIX_OCR_ENGINE_DIR "/opt/printer/orlix/main/ocrlib/" CACHE STRING
    "Engine folder of the text recogniser (libDSEngine.so, its line recogniser and model files; ends in /)")
set(ORLIX_HELP_DOCUMENT "${ORLIX_INSTALL_ROOT}/help/index.html" CACHE STRING
    "The application's help document (HTML), opened by its help actions")
# The engine folder as the test build stages it.
set(ORLIX_OCR_STAGE_DIR ${CMAKE_BINARY_DIR}/ocrlib/)
# The synthetic page generator in the build tree, named here so that every folder's tests see it.
set(ORLIX_SYNTH_PAGE ${CMAKE_BINARY_DIR}/bin/synth-page)

option(ORLIX_DEV_TOOLS "Build the virtual scanner and the benchmark programs (not installed)" ON)
if(ORLIX_TESTS AND NOT ORLIX_DEV_TOOLS)
  message(FATAL_ERROR "the tests need ORLIX_DEV_TOOLS")
endif()

# One list of warnings for C and C++, in every build type.
set(ORLIX_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wcast-align
                   -Wformat=2 -Wnull-dereference -Wimplicit-fallthrough
                   # bounded snprintf copies cut on purpose
                   -Wno-format-truncation)
if(ORLIX_WERROR)
  list(APPEND ORLIX_WARNINGS -Werror)
endif()
add_compile_options(${ORLIX_WARNINGS} "$<$<COMPILE_LANGUAGE:CXX>:-Wnon-virtual-dtor>")

if(ORLIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables only: sanitizer reports keep file and line, and the build compiles some 12 % faster.
  add_compile_options($<$<CONFIG:Debug>:-g1>)
  # LLVM's linker (scripts/install-deps) links the test programs in a third of GNU ld's time; new tags
  # (RUNPATH) as GNU ld writes them on Debian.
  add_link_options(-fuse-ld=lld LINKER:--enable-new-dtags)
endif()
# Every buildsystem target of the project, in the order of its folders.
function(orlix_all_targets result)
  set(all "")
  set(folders ${PROJECT_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
        list(APPEND all ${target})
      endif()
    endforeach()
  endwhile()
  set(${result} ${all} PARENT_SCOPE)
endfunction()

# ON when the target has a source in a tests/ or bench/ folder (the test and benchmark programs and their
# helpers); an unsanitised build tool (the dictionary generator's helper, at -O2) counts too, as it keeps
# its own optimisation.
function(orlix_is_test_code target result)
  set(test_code OFF)
  get_target_property(folder ${target} SOURCE_DIR)
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(relative MATCHES "(^|/)(tests|bench)/")
      set(test_code ON)
    endif()
  endforeach()
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options MATCHES "(^|;)-fno-sanitize=all(;|$)")
    set(test_code ON)
  endif()
  set(${result} ${test_code} PARENT_SCOPE)
endfunction()

# The Debug sanitizer build compiles the product, the virtual scanner and the tools at -O1, where the image
# tests spend their time; test code (above) stays at -O0, which compiles it two to three times faster.
# Called once, after every folder is added.
function(orlix_optimise_sanitized_code)
  if(NOT ORLIX_SANITIZE)
    return()
  endif()
  orlix_all_targets(targets)
  foreach(target ${targets})
    # LLVM's linker also wraps calls inside the defining object; a program linked with --wrap keeps GNU ld.
    get_target_property(link_options ${target} LINK_OPTIONS)
    if(link_options MATCHES "--wrap")
      target_link_options(${target} PRIVATE -fuse-ld=bfd)
    endif()
    orlix_is_test_code(${target} test_code)
    # A target may ask for its own level (ORLIX_SANITIZED_OPTIMISE), test equipment included.
    get_target_property(level ${target} ORLIX_SANITIZED_OPTIMISE)
    if(level)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:${level}>)
    elseif(NOT test_code)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O1>)
    endif()
  endforeach()
endfunction()

# The googletest programs take <gtest/gtest.h> precompiled once (orlix_test_header_donor in tests/support)
# instead of parsing it in each of their C++ files (about 2 s a file under the sanitizers). Only
# programs compiled with the donor's flags share it: C++ only, test code at the tree's own level. The
# application's test programs (Qt adds -fPIC and its module macros) that use QtTest share the
# application's donor instead, which also holds QtWidgets and QtTest (about 9 s a file).
# Called once, after every folder is added.
function(orlix_share_test_header)
  if(NOT TARGET orlix_test_header_donor)
    return()
  endif()
  orlix_all_targets(targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(level ${target} ORLIX_SANITIZED_OPTIMISE)
    get_target_property(options ${target} COMPILE_OPTIONS)
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    set(donor orlix_test_header_donor)
    if(folder MATCHES "^${PROJECT_SOURCE_DIR}/app(/|$)")
      set(donor orlix_app_test_header_donor)
      if(NOT TARGET ${donor} OR NOT libraries MATCHES "Qt5::Test")
        continue()
      endif()
    endif()
    if(NOT type MATCHES "^(EXECUTABLE|OBJECT_LIBRARY)$" OR target MATCHES "^orlix_(app_)?test_header_donor$" OR level
       OR NOT libraries MATCHES "GTest::" OR options MATCHES "-O[0-3sg]|-fno-sanitize=all" OR sources MATCHES "\\.c(;|$)")
      continue()
    endif()
    orlix_is_test_code(${target} test_code)
    if(test_code)
      target_precompile_headers(${target} REUSE_FROM ${donor})
      # The moc output would only pay for loading the header.
      get_target_property(binary ${target} BINARY_DIR)
      set_source_files_properties(${binary}/${target}_autogen/mocs_compilation.cpp
        TARGET_DIRECTORY ${target} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
# Test and benchmark code is compiled optimised only by make plain, make bench and make tsan, not by make
# test. So that no optimisation level can fail a build that make test passes, it leaves out, in every
# build type, the warnings GCC draws from the optimiser's flow analysis (GCC 12 also reports these falsely
# inside libstdc++'s containers in optimised test builds); the product code keeps them all.
# Called once, after every folder is added.
set(ORLIX_FLOW_WARNINGS maybe-uninitialized array-bounds zero-length-bounds stringop-overflow stringop-overread
    stringop-truncation null-dereference nonnull free-nonheap-object mismatched-dealloc
    use-after-free dangling-pointer alloc-size-larger-than restrict format-overflow strict-aliasing clobbered
    aggressive-loop-optimizations return-local-addr)
function(orlix_quiet_flow_warnings_in_test_code)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  list(TRANSFORM ORLIX_FLOW_WARNINGS PREPEND -Wno- OUTPUT_VARIABLE options)
  list(APPEND options $<$<COMPILE_LANGUAGE:CXX>:-Wno-mismatched-new-delete>)
  orlix_all_targets(targets)
  foreach(target ${targets})
    orlix_is_test_code(${target} test_code)
    if(test_code)
      target_compile_options(${target} PRIVATE ${options})
    endif()
  endforeach()
endfunction()

# The test programs and their helpers compile their C++ files as one unity file per 16 (a third less
# compile time: headers and template instances once a batch). The targets whose files define the same
# names at file scope (helpers of one name in several test files) compile file by file.
# Called once, after every folder is added.
set(ORLIX_NO_UNITY classic_core_tests classic_jpeg_job_tests classic_libraries_tests classic_scan_job_tests
    classic_service_tests gx_framework_tests hv_driver_with_lumetra hvdrv_device_data_tests hvdrv_jpeg_thread_tests
    hvdrv_model_tests hvdrv_pipeline_tests lumetra_colour_tests lumetra_crop_synth_tests lumetra_crop_tests
    lumetra_jpeg_tests lumetra_multicrop_glass_tests lumetra_multicrop_tests vscan_client_memory_test vscan_core_test
    vscan_synth lumetra_flr_tests hvdrv_job_start_tests classic_usb_tests app_export_test app_export_vscan_test
    hv_driver_open_failure vscan_feeder_usb_test)
function(orlix_unity_test_code)
  orlix_all_targets(targets)
  foreach(target ${targets})
    orlix_is_test_code(${target} test_code)
    if(test_code AND NOT target IN_LIST ORLIX_NO_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
  endforeach()
endfunction()
if(ORLIX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# A shared library that exports exactly the symbols listed in its version script.
function(orlix_shared_library target map)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${map})
  target_link_options(${target} PRIVATE
    "LINKER:--version-script=${map}" "LINKER:-Bsymbolic" "LINKER:--no-undefined")
endfunction()

# A fuzz entry NAME_entry (a static library of ENTRY over LIBRARY, with this folder on its include path, that
# the unit tests replay) and, with ORLIX_FUZZ, the libFuzzer program NAME from MAIN (FuzzMain.cpp unless named).
function(orlix_fuzz_target name)
  cmake_parse_arguments(F "" "ENTRY;LIBRARY;MAIN" "INCLUDES" ${ARGN})
  if(NOT F_MAIN)
    set(F_MAIN FuzzMain.cpp)
  endif()
  add_library(${name}_entry STATIC ${F_ENTRY})
  target_include_directories(${name}_entry PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${F_INCLUDES})
  target_link_libraries(${name}_entry PUBLIC ${F_LIBRARY})
  if(ORLIX_FUZZ)
    add_executable(${name} ${F_MAIN})
    target_link_libraries(${name} PRIVATE ${name}_entry)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()

# The optimised check tree of make test (ORLIX_CHECK_ONLY) compiles the test and benchmark programs as
# object libraries, neither linked nor registered: the optimiser's warnings of make plain and make bench
# at a third of their build time.
option(ORLIX_CHECK_ONLY "Compile the test and benchmark programs without linking them" OFF)
function(orlix_test_program name)
  if(ORLIX_CHECK_ONLY)
    # Compiled as the program it stands for (-fPIE), so that it shares the precompiled test header.
    add_library(${name} OBJECT ${ARGN})
    set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${name} PRIVATE -fPIE)
  else()
    add_executable(${name} ${ARGN})
  endif()
endfunction()

# A GoogleTest program registered with CTest under a label (unit, e2e, gui).
function(orlix_add_test name)
  cmake_parse_arguments(T "OPENMP_UNLIMITED" "LABEL" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL)
    set(T_LABEL unit)
  endif()
  orlix_test_program(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main orlix_test_regex ${T_LIBS})
  # Tesseract under test runs on one thread: its OpenMP workers can be started before a test sets the limit.
  # OPENMP_UNLIMITED: the OpenMP runtime starts without a limit, as in the application.
  if(T_OPENMP_UNLIMITED)
    set(openmp_limit ENVIRONMENT_MODIFICATION OMP_THREAD_LIMIT=unset:)
  else()
    set(openmp_limit ENVIRONMENT OMP_THREAD_LIMIT=1)
  endif()
  if(NOT ORLIX_CHECK_ONLY)
    gtest_discover_tests(${name} PROPERTIES LABELS ${T_LABEL} ${openmp_limit} DISCOVERY_TIMEOUT 300)
  endif()
endfunction()

# A benchmark program. It is built with the development tools, so it keeps compiling, unless
# ORLIX_BENCH_PROGRAMS is off (make test, whose tests run none of them); it runs as a CTest test with the
# label `bench` only in the benchmark build (ORLIX_BENCH), which `make bench` drives.
option(ORLIX_BENCH "Register the benchmarks as tests (make bench)" OFF)
option(ORLIX_BENCH_PROGRAMS "Build the benchmark programs and the tools only they run" ON)
if(ORLIX_BENCH AND NOT ORLIX_BENCH_PROGRAMS)
  message(FATAL_ERROR "ORLIX_BENCH needs ORLIX_BENCH_PROGRAMS")
endif()
function(orlix_add_bench name)
  if(NOT ORLIX_DEV_TOOLS OR NOT ORLIX_BENCH_PROGRAMS)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS;ARGS" ${ARGN})
  find_package(benchmark REQUIRED)
  orlix_test_program(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE benchmark::benchmark orlix_test_regex ${B_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/common)
  if(ORLIX_BENCH)
    add_test(NAME ${name} COMMAND ${name} ${B_ARGS})
    set_tests_properties(${name} PROPERTIES LABELS bench RUN_SERIAL ON)
  endif()
endfunction()

# Appends VAR="path of the program" to LIST (an empty path when it is missing); the rest are
# find_program's arguments. The benchmark build refuses a missing tool: scripts/install-deps installs
# every peer, and a benchmark without one would leave it out.
function(add_tool_define list var)
  find_program(${var}_PROGRAM ${ARGN})
  set(path "${${var}_PROGRAM}")
  if(NOT path)
    if(ORLIX_BENCH)
      message(FATAL_ERROR "${var}: the program is missing (${ARGN}); scripts/install-deps installs it")
    endif()
    set(path "")
  endif()
  set(${list} ${${list}} ${var}="${path}" PARENT_SCOPE)
endfunction()
