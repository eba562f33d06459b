# Helpers that turn a folder of sources into a library, a test binary, a set of
# tools, benchmarks or fuzzers. Sources are globbed so that adding a file needs
# no build edit; CONFIGURE_DEPENDS re-runs the glob on each build.

function(kv_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS;EXCLUDE" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  foreach(x IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${x})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${A_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

function(kv_test_suite name)
  cmake_parse_arguments(A "" "LABEL" "DIRS;DEPS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB_RECURSE s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # Test sources are mostly expanded test macros: line tables and light
  # optimisation build them in a third of the time, the code under test keeps
  # the build's own flags.
  target_compile_options(${name} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo>:-O1>)
  # Every test source includes the test framework: its header is parsed once
  # per suite.
  target_precompile_headers(${name} PRIVATE <gtest/gtest.h>)
  if(KV_BUILD_FUZZ)
    # The fuzzers' coverage counters serve the libraries and the fuzz
    # targets; test code does without them (the sanitizers stay).
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
endfunction()

# Each tools/<name>/ folder becomes the executable <name>; a tools/<name>/deps.txt
# (one library per line) names what it links.
function(kv_tools dir)
  file(GLOB entries LIST_DIRECTORIES true ${CMAKE_SOURCE_DIR}/${dir}/*)
  foreach(e IN LISTS entries)
    if(IS_DIRECTORY ${e})
      get_filename_component(n ${e} NAME)
      file(GLOB s CONFIGURE_DEPENDS ${e}/*.cpp)
      if(s)
        add_executable(${n} ${s})
        set(deps kv_engine)
        if(EXISTS ${e}/deps.txt)
          file(STRINGS ${e}/deps.txt deps)
        endif()
        target_link_libraries(${n} PRIVATE ${deps})
        set_target_properties(${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
      endif()
    endif()
  endforeach()
endfunction()

# Each bench/<name>.cpp becomes a Google Benchmark program; a first line
# "// links: a b c" names extra libraries (peers such as z, lz4, crypto), and
# the sources in bench/peer/<name>/ join it as further translation units (a
# peer the compiler must not see through).
function(kv_benchmarks dir)
  find_package(benchmark REQUIRED)
  file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(f IN LISTS s)
    get_filename_component(n ${f} NAME_WE)
    file(STRINGS ${f} first LIMIT_COUNT 1)
    set(extra)
    if(first MATCHES "^// links: (.*)$")
      string(REPLACE " " ";" extra "${CMAKE_MATCH_1}")
    endif()
    file(GLOB peer CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/peer/${n}/*.cpp)
    add_executable(bench_${n} ${f} ${peer})
    target_link_libraries(bench_${n} PRIVATE kv_app kv_os_net benchmark::benchmark ${extra})
    set_target_properties(bench_${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  endforeach()
endfunction()

# Each fuzz/<name>.cpp becomes a libFuzzer target fuzz_<name>.
function(kv_fuzzers dir)
  file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  foreach(f IN LISTS s)
    get_filename_component(n ${f} NAME_WE)
    add_executable(fuzz_${n} ${f})
    target_link_libraries(fuzz_${n} PRIVATE kv_app kv_os_net)
    target_link_options(fuzz_${n} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  endforeach()
endfunction()
