# Shared build rules: warnings, sanitizers and the one-library-per-area convention.

add_library(tamrix_options INTERFACE)
target_compile_options(tamrix_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wno-missing-field-initializers>
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<BOOL:${TAMRIX_WERROR}>>:-Werror>
  # GCC 12's optimiser reports std::string copies as overlapping memcpy (-Wrestrict) where none can
  # overlap; the warning is wrong there and only appears at -O2 and above.
  $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>)
target_include_directories(tamrix_options INTERFACE "${CMAKE_SOURCE_DIR}/src")
if(TAMRIX_SANITIZE)
  target_compile_options(tamrix_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tamrix_options INTERFACE -fsanitize=address,undefined)
endif()

# tamrix_area(<area> [DEPS <targets>...] [SOURCES <extra sources>...])
# Every .cpp beside the area's CMakeLists.txt becomes part of the static library tamrix_<area>.
function(tamrix_area area)
  cmake_parse_arguments(ARG "" "" "DEPS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_library(tamrix_${area} STATIC ${sources} ${ARG_SOURCES})
  target_link_libraries(tamrix_${area} PUBLIC tamrix_options ${ARG_DEPS})
endfunction()

# tamrix_tests(<area> [DEPS <targets>...] [ENV <VAR=value>...])
# Every .cpp in the tests folder becomes one GoogleTest executable test_<area>.
function(tamrix_tests area)
  cmake_parse_arguments(ARG "" "" "DEPS;ENV" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${area} ${sources})
  target_link_libraries(test_${area} PRIVATE tamrix_options ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(test_${area} PRIVATE TAMRIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TAMRIX_BINARY_DIR="${CMAKE_BINARY_DIR}" TAMRIX_TEST_VEC0_PATH="${TAMRIX_VEC0_PATH}")
  gtest_discover_tests(test_${area} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
endfunction()

# tamrix_bench(<area> [DEPS <targets>...])
# Every .cpp in the bench folder becomes one Google Benchmark executable bench_<area>.
function(tamrix_bench area)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(bench_${area} ${sources})
  target_link_libraries(bench_${area} PRIVATE tamrix_options ${ARG_DEPS} benchmark::benchmark_main)
  set_target_properties(bench_${area} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bench")
  target_compile_definitions(bench_${area} PRIVATE TAMRIX_BENCH_VEC0_PATH="${TAMRIX_VEC0_PATH}")
endfunction()
