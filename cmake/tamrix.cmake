# Shared build rules: warnings, sanitizers and the one-library-per-area convention.

add_library(tamrix_options INTERFACE)
target_compile_options(tamrix_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${TAMRIX_WERROR}>>:-Werror>
  # GCC 12's optimiser reports std::string copies as overlapping memcpy (-Wrestrict), as copies of
  # more than half the address space (-Wstringop-overflow) or, with that one off, as reads past the
  # string (-Warray-bounds) where none can happen: they fire inside std::char_traits::copy for a
  # one-character literal assigned to a string (support/fs.cpp's `tmp = "."`) and for a literal put
  # before a string. They appear only at -O2 and above, and GCC 13 no longer reports them.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-stringop-overflow -Wno-array-bounds>)
target_include_directories(tamrix_options INTERFACE "${CMAKE_SOURCE_DIR}/src")
# Debug builds of our code carry line tables only: sanitizer reports and backtraces keep their functions,
# files and lines, and the build spends a tenth less compiling than with full debug information.
# TAMRIX_FULL_DEBUG_INFO brings back -g for a debugger session that needs local variables and types.
option(TAMRIX_FULL_DEBUG_INFO "Full debug information (-g) in Debug builds instead of line tables (-g1)" OFF)
if(NOT TAMRIX_FULL_DEBUG_INFO)
  target_compile_options(tamrix_options INTERFACE $<$<CONFIG:Debug>:-g1>)
endif()
# The debug information is written compressed (zlib), in the objects and in the linked programs, where
# it was nearly a third of every program's bytes: a dev build writes a fraction of it to disk. Debuggers,
# addr2line, llvm-symbolizer and the sanitizers' own symbolizer read it as it is.
target_compile_options(tamrix_options INTERFACE $<$<CONFIG:Debug>:-gz=zlib>)
target_link_options(tamrix_options INTERFACE $<$<CONFIG:Debug>:LINKER:--compress-debug-sections=zlib>)
# UndefinedBehaviorSanitizer's null, alignment and pointer-overflow checks instrument every member access
# and pointer step of the inlined library templates, and cost a third of a dev build's compile time.
# AddressSanitizer already reports what they would find in this program: a null or stray access is a
# fault reported with its stack, and x86-64 reads misaligned data without fault. TAMRIX_SANITIZE_ALL_UB
# puts them back, for a build that should also catch what AddressSanitizer cannot see.
option(TAMRIX_SANITIZE_ALL_UB "With TAMRIX_SANITIZE, also the null, alignment and pointer-overflow checks" OFF)
if(TAMRIX_SANITIZE)
  target_compile_options(tamrix_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    $<$<NOT:$<BOOL:${TAMRIX_SANITIZE_ALL_UB}>>:-fno-sanitize=null,alignment,pointer-overflow>)
  target_link_options(tamrix_options INTERFACE -fsanitize=address,undefined)
endif()

# Precompiled headers: the standard library and the JSON library for every target, GoogleTest for the
# tests and Google Benchmark for the benchmarks. Each set is compiled once, by a holder library with
# the flags every user has, and reused by all targets of its kind. Headers from outside the project
# go in, and one fixed list of ours: the JSON types compiled once in tamrix_support
# (support/json_instances.hpp), so editing any other header of ours never rebuilds them.
# -Winvalid-pch (an error with -Werror) makes sure a target whose flags stopped matching is noticed
# instead of silently slower.
set(TAMRIX_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <cstring> <expected>
  <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex> <optional> <set> <span> <string>
  <string_view> <system_error> <thread> <tuple> <type_traits> <utility> <variant> <vector>
  <nlohmann/json.hpp> "${CMAKE_SOURCE_DIR}/src/support/json_instances.hpp")
target_compile_options(tamrix_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Winvalid-pch>)
# -pthread defines _REENTRANT, which the standard headers test; every target takes it (the program is
# threaded throughout), so one precompiled set fits them all.
target_compile_options(tamrix_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-pthread>)
target_link_options(tamrix_options INTERFACE -pthread)
function(tamrix_pch_holder name)
  add_library(${name} STATIC "${CMAKE_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(${name} PUBLIC tamrix_options ${ARGN})
  target_precompile_headers(${name} PRIVATE ${TAMRIX_PCH_HEADERS})
endfunction()

# Unity builds: an area's, test program's or benchmark's sources are compiled in batches of a few files
# each, so the headers every file includes are parsed once per batch instead of once per file. A batch
# is rebuilt whenever one of its files changes, which keeps the batches small. Files of one batch share
# one translation unit: helpers local to a file (anonymous namespaces, static functions, using
# directives, macros) need names of their own. TAMRIX_UNITY=OFF compiles file by file again.
option(TAMRIX_UNITY "Compile our sources in batches (unity build)" ON)
set(TAMRIX_UNITY_BATCH_SIZE 8 CACHE STRING "How many source files one unity batch holds")
# Files that each stay a translation unit of their own (relative to the source folder): the first
# ones' file-local names clash with another file of the same batch; the next two take most of a
# minute each on their own (the WebSocket servers), which would make every change to a file of
# their batch cost as much; the last three call the desktop's libraries (keybinder and GDK, libnotify),
# themselves or through the shell's global shortcut and notifications, so that a program names those
# libraries only when it uses these files, not whenever it uses another file of their batch.
set(TAMRIX_UNITY_SKIP_SOURCES
  src/indexing/face_pass.cpp src/indexing/file_pipeline_steps.cpp src/indexing/vectorization_progress.cpp
  src/indexing/video_stage.cpp
  src/platform/shell/headless_frontend.cpp src/export/davinci_socket_server.cpp
  src/platform/shell/global_shortcut.cpp src/platform/shell/notification_plugin.cpp
  src/settings/quick_pane.cpp)
function(tamrix_unity target)
  if(NOT TAMRIX_UNITY)
    return()
  endif()
  # RELOCATABLE (CMake 4.0 and later) writes the batches' includes as relative paths, so that the
  # compiler cache can share them between checkouts; older CMake writes absolute ones.
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH
    UNITY_BUILD_BATCH_SIZE ${TAMRIX_UNITY_BATCH_SIZE} UNITY_BUILD_RELOCATABLE ON)
  # Every source of a batch is an included file, so GCC takes a file's own classes for classes of a
  # header and warns about their members of file-local types; in a batch that is no fault.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE OUTPUT_VARIABLE full)
    cmake_path(RELATIVE_PATH full BASE_DIRECTORY "${CMAKE_SOURCE_DIR}" OUTPUT_VARIABLE relative)
    if(relative IN_LIST TAMRIX_UNITY_SKIP_SOURCES)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# tamrix_area(<area> [DEPS <targets>...] [SOURCES <extra sources>...])
# Every .cpp beside the area's CMakeLists.txt becomes part of the static library tamrix_<area>.
function(tamrix_area area)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(tamrix_${area} STATIC ${sources} ${ARG_SOURCES})
  target_link_libraries(tamrix_${area} PUBLIC tamrix_options ${ARG_DEPS})
  # Generated sources (embedded catalogues, schemas, assets) change on their own schedule and are large:
  # each stays a translation unit of its own.
  if(ARG_SOURCES)
    set_source_files_properties(${ARG_SOURCES} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  tamrix_unity(tamrix_${area})
  if(NOT TARGET tamrix_pch_area)
    tamrix_pch_holder(tamrix_pch_area)
  endif()
  target_precompile_headers(tamrix_${area} REUSE_FROM tamrix_pch_area)
endfunction()

# Every test carries a label naming what it needs, so that one kind runs alone (`ctest -L fast`):
#   fast     nothing below: no ffmpeg, no models, no browser, no window, not the assembled program
#   media    ffmpeg, espeak-ng or sox on media made at test time
#   models   the speech kit's or the face networks' models, mostly on media made at test time
#   browser  the assembled program driven through Debian's chromium
#   program  the assembled program driven from node, without a browser
#   desktop  real windows on a private Xvfb display
#   fuzz     the libFuzzer targets, each for a bounded time
# tamrix_tests(<area> LABEL <label> [DEPS <targets>...] [ENV <VAR=value>...])
# Every .cpp in the tests folder becomes one GoogleTest executable test_<area>, whose tests carry LABEL
# (one word: the discovered tests' properties are written out word by word, so a list would not survive).
function(tamrix_tests area)
  cmake_parse_arguments(ARG "" "LABEL" "DEPS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${area} ${sources})
  target_link_libraries(test_${area} PRIVATE tamrix_options ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${area} PRIVATE TAMRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMRIX_BINARY_DIR="${CMAKE_BINARY_DIR}" TAMRIX_TEST_VEC0_PATH="${TAMRIX_VEC0_PATH}")
  tamrix_unity(test_${area})
  # GCC 12's optimiser reports the strings of a std::initializer_list of records (the tests' tables of
  # cases and scripted replies) as maybe uninitialised where their destructors run at the end of the
  # test body; every element is constructed before the list exists, and GCC 13 no longer reports it.
  target_compile_options(test_${area} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>,$<NOT:$<CONFIG:Debug>>>:-Wno-maybe-uninitialized>)
  tamrix_tests_pch(test_${area})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "tamrix_tests(${area}): name the tests' LABEL")
  endif()
  # An empty ENVIRONMENT would take the next word for its value.
  set(properties LABELS ${ARG_LABEL})
  if(ARG_ENV)
    list(APPEND properties ENVIRONMENT "${ARG_ENV}")
  endif()
  # The tests are listed when ctest runs, not as a step of the build, and with a limit that a program
  # starting slowly (on a busy disk loading its libraries took minutes) does not reach: a slow start
  # neither fails the build nor drops tests.
  gtest_discover_tests(test_${area} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 900 PROPERTIES ${properties})
endfunction()

# tamrix_add_node_test(NAME <name> FILE <script.mjs> LABELS <label> [PROGRAM <target>] [ARGS <arg>...]
#                      [TIMEOUT <seconds>] [ENV <VAR=value>...] [SKIP_RETURN_CODE <code>] [DISPLAY])
# One node:test file of the current folder (on tests/testing/app_harness.mjs), run as
#   node <script> [<PROGRAM's file> <npm node_modules>] [ARGS...]
# PROGRAM is the built program the test drives. DISPLAY runs it on a private Xvfb display
# (tests/shell/with_display.sh), alone, and counts it skipped (77) where no display can start;
# SKIP_RETURN_CODE names the code a test exits with when what it needs is missing.
function(tamrix_add_node_test)
  cmake_parse_arguments(ARG "DISPLAY" "NAME;FILE;LABELS;PROGRAM;TIMEOUT;SKIP_RETURN_CODE" "ARGS;ENV" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_FILE OR NOT ARG_LABELS)
    message(FATAL_ERROR "tamrix_add_node_test: name the test's NAME, FILE and LABELS")
  endif()
  find_program(TAMRIX_NODE node REQUIRED)
  set(command "${TAMRIX_NODE}" "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_FILE}")
  if(ARG_PROGRAM)
    list(APPEND command $<TARGET_FILE:${ARG_PROGRAM}> "${TAMRIX_NPM_DIR}")
  endif()
  list(APPEND command ${ARG_ARGS})
  set(properties LABELS ${ARG_LABELS})
  if(ARG_DISPLAY)
    list(PREPEND command "${CMAKE_SOURCE_DIR}/tests/shell/with_display.sh")
    list(APPEND properties SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  elseif(ARG_SKIP_RETURN_CODE)
    list(APPEND properties SKIP_RETURN_CODE ${ARG_SKIP_RETURN_CODE})
  endif()
  if(ARG_TIMEOUT)
    list(APPEND properties TIMEOUT ${ARG_TIMEOUT})
  endif()
  add_test(NAME ${ARG_NAME} COMMAND ${command})
  set_tests_properties(${ARG_NAME} PROPERTIES ${properties})
  # Set on its own: in the list above the variables would become property names.
  if(ARG_ENV)
    set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# The tests' precompiled headers: the shared set and GoogleTest.
function(tamrix_tests_pch target)
  if(NOT TARGET tamrix_pch_tests)
    tamrix_pch_holder(tamrix_pch_tests GTest::gtest GTest::gmock)
    target_precompile_headers(tamrix_pch_tests PRIVATE <gtest/gtest.h>)
  endif()
  target_precompile_headers(${target} REUSE_FROM tamrix_pch_tests)
endfunction()

# tamrix_bench(<area> QUICK <filter> LABEL <label> [QUICK_ENV <VAR=value>...] [MAIN <object library>]
#              [DEPS <targets>...])
# Every .cpp in the bench folder becomes one Google Benchmark executable bench_<area>, whose main is
# tamrix_bench_main unless MAIN names another (one that runs tamrix::bench::run_benchmarks). The test
# bench_<area>.report runs the benchmarks QUICK matches (with QUICK_ENV, which can shorten their
# input) and reads its JSON report; LABEL says what that run needs, as for the tests.
function(tamrix_bench area)
  cmake_parse_arguments(ARG "" "MAIN;QUICK;LABEL" "DEPS;QUICK_ENV" ${ARGN})
  if(NOT ARG_QUICK OR NOT ARG_LABEL)
    message(FATAL_ERROR "tamrix_bench(${area}): name a QUICK benchmark and the LABEL of its run")
  endif()
  if(NOT ARG_MAIN)
    set(ARG_MAIN tamrix_bench_main)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(bench_${area} ${sources})
  target_link_libraries(bench_${area} PRIVATE tamrix_options ${ARG_MAIN} ${ARG_DEPS} tamrix_bench_report)
  tamrix_unity(bench_${area})
  if(NOT TARGET tamrix_pch_bench)
    tamrix_pch_holder(tamrix_pch_bench benchmark::benchmark)
    target_precompile_headers(tamrix_pch_bench PRIVATE <benchmark/benchmark.h>)
  endif()
  target_precompile_headers(bench_${area} REUSE_FROM tamrix_pch_bench)
  set_target_properties(bench_${area} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  # Large generated inputs are kept across runs in the build folder's bench cache.
  target_compile_definitions(bench_${area} PRIVATE TAMRIX_BENCH_VEC0_PATH="${TAMRIX_VEC0_PATH}"
    TAMRIX_BENCH_CACHE_DIR="${CMAKE_BINARY_DIR}/bench-cache")
  target_include_directories(bench_${area} PRIVATE "${CMAKE_SOURCE_DIR}/bench")
  tamrix_add_node_test(NAME bench_${area}.report FILE ../report_is_json.mjs LABELS ${ARG_LABEL} TIMEOUT 600
    ARGS $<TARGET_FILE:bench_${area}> "${ARG_QUICK}" ENV ${ARG_QUICK_ENV})
endfunction()
