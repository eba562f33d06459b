# Helpers that turn a folder of sources into a library, a test binary, a set of
# tools, benchmarks or fuzzers. Sources are globbed so that adding a file needs
# no build edit; CONFIGURE_DEPENDS re-runs the glob on each build.

# Library sources whose file-local names clash with a batch neighbour's, or
# that define a type over a file-local one (which g++ warns of, with
# -Wsubobject-linkage, in any source a batch includes): each compiles alone
# when the libraries are batched. A clash this list misses costs time, not
# the build: cmake/unity_cc then compiles that batch source by source (and
# says which).
set(KV_UNITY_LIB_SKIP
  app/application.cpp
  app/startup_flow.cpp
  app/table_flow.cpp
  app/table_game.cpp
  engine/io/lz_encode_blocks.cpp
  engine/io/lz_encode_huffman.cpp
  engine/io/lz_encode_modes.cpp
  engine/io/socket_stream.cpp
  engine/material/effect_material_draw.cpp
  engine/render/texture_convert.cpp
  engine/scene/effects/particle_quads.cpp
  engine/scene/model/mesh_modifier.cpp
  engine/scene/model/static_mesh.cpp
  engine/shaders/effect_parser.cpp
  engine/shaders/shader_compile.cpp
  game/menus/leaderboard_data.cpp
  game/menus/leaderboard_pane.cpp
  game/menus/leaderboard_screen.cpp
  game/menus/loading_screen.cpp
  game/menus/menu_option_handler.cpp
  game/menus/result_screen.cpp
  game/menus/trophy_screen.cpp
  game/meta/saved_game.cpp
  gui/components/button_metro.cpp
  gui/components/carousel.cpp
  gui/components/collection_grid.cpp
  gui/components/ingame_plane_button.cpp
  gui/components/menu_button.cpp
  gui/components/progress_text.cpp
  gui/components/slider.cpp
  gui/components/text_switch.cpp
  gui/components/texture_chooser.cpp
  gui/components/tooltip.cpp
  platform/process_manager.cpp
  services/online/server.cpp
  services/online/store_postgres.cpp
  services/online/store_sqlite.cpp
  table/catalogue/pts_reader.cpp
  table/catalogue/pts_records.cpp
  table/catalogue/table_records.cpp
  table/dmd/dmd_initials.cpp
  table/dmd/dmd_interface.cpp
  table/dmd/dmd_ming.cpp
  table/play/challenge_tracker.cpp
  table/sensors/manual_controller.cpp
  table/session/table_player.cpp
  table/session/table_session.cpp
  table/session/tablerun_driver.cpp
)

# With KV_UNITY_LIBS a library's sources compile in batches of
# KV_UNITY_LIB_BATCH through cmake/unity_cc.
function(kv_unity_library name srcs)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_UNITY_LIB_BATCH})
  if(KV_LLD)
    set(ld ${KV_LLD})
  else()
    set(ld ${CMAKE_LINKER})
  endif()
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "sh;${CMAKE_SOURCE_DIR}/cmake/unity_cc;${ld};${KV_CCACHE_RUN}")
  foreach(f IN LISTS KV_UNITY_LIB_SKIP)
    if(${CMAKE_SOURCE_DIR}/${f} IN_LIST srcs)
      set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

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
    if(KV_UNITY_LIBS)
      kv_unity_library(${name} "${srcs}")
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
  endif()
endfunction()

# Test sources are mostly expanded test macros: line tables and no
# optimisation build them in a fraction of the time, the code under test
# keeps the build's own flags. The suites and their shared precompiled header take
# the same options, so that header stays valid for every suite.
function(kv_test_options name)
  # The expanded test bodies cost the optimiser more than twice their
  # unoptimised compile (under the sanitizers most of all); the code under
  # test keeps the build's own flags, so every check runs where it matters.
  target_compile_options(${name} PRIVATE -g1 $<$<CONFIG:RelWithDebInfo>:-O0>)
  if(KV_BUILD_FUZZ)
    # The fuzzers' coverage counters serve the libraries and the fuzz
    # targets; test code does without them (the sanitizers stay).
    target_compile_options(${name} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  # _REENTRANT comes with SDL's flags to the suites that link it; every
  # suite and the shared header define it, so the header fits them all.
  target_compile_definitions(${name} PRIVATE KV_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KV_BINARY_DIR="${CMAKE_BINARY_DIR}" _REENTRANT)
endfunction()

# The test framework and the standard headers the tests use most, compiled
# once for every suite: each suite reuses this target's precompiled header.
function(kv_test_pch)
  set(src ${CMAKE_BINARY_DIR}/generated/kv_test_pch.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Holds the test suites' shared precompiled header.\n")
  add_library(kv_test_pch OBJECT ${src})
  target_link_libraries(kv_test_pch PRIVATE GTest::gtest)
  kv_test_options(kv_test_pch)
  target_precompile_headers(kv_test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <atomic> <cmath> <cstdint> <cstdlib> <cstring> <filesystem>
    <fstream> <functional> <limits> <map> <memory> <set> <sstream> <string> <string_view> <thread> <vector>)
endfunction()

# Test sources that define a file-local name a batch neighbour defines too
# (or that a neighbour's using-declarations make ambiguous): each compiles
# alone in a unity build.
set(KV_UNITY_SKIP
  tests/app/quit_refusal_test.cpp
  tests/app/result_two_runs_test.cpp
  tests/app/play_input_run_test.cpp
  tests/app/split_play_run_test.cpp
  tests/app/pad_launch_run_test.cpp
  tests/app/table_play_wiring_test.cpp
  tests/app/table_play_test.cpp
  tests/app/sdl_window_test.cpp
  tests/app/sdl_input_test.cpp
  tests/app/panel_screens_run_test.cpp
  tests/app/pause_screen_run_test.cpp
  tests/app/panel_screenshot_test.cpp
  tests/app/online_state_run_test.cpp
  tests/app/draw_order_test.cpp
  tests/gui/input_sdl_test.cpp
  tests/game_meta/saved_game_kill_test.cpp
  tests/platform/section_property_test.cpp
  tests/platform/section_test.cpp
  tests/platform/storage_test.cpp
  tests/table/demo_display_test.cpp
  tests/anim/bezier_channels_test.cpp
  tests/anim/compound_channels_test.cpp
  tests/anim/quaternion_channels_test.cpp
  tests/anim/simple_channels_test.cpp
  tests/anim/spline_test.cpp
  tests/anim/track_channels_test.cpp
  tests/app/table_flow_test.cpp
  tests/app/pause_menu_run_test.cpp
  tests/app/table_screenshot_test.cpp
  tests/gui/hud_layer_test.cpp
  tests/gui/layer_button_test.cpp
  tests/gui/layer_overlay_test.cpp
  tests/balls/manager_parts_test.cpp
  tests/blocks/delay_census_test.cpp
  tests/blocks/number_test.cpp
  tests/blocks/routing_array_test.cpp
  tests/blocks/tests_test.cpp
  tests/blocks/timer_test.cpp
  tests/cameras/view_test.cpp
  tests/dmd/interface_test.cpp
  tests/effects/particle_emitter_test.cpp
  tests/elements/diverter_test.cpp
  tests/elements/frame_texture_test.cpp
  tests/elements/mover_test.cpp
  tests/elements/vari_target_test.cpp
  tests/engine/config_test.cpp
  tests/engine/file_test.cpp
  tests/engine/format_test.cpp
  tests/engine/hash_test.cpp
  tests/engine/input_stream_test.cpp
  tests/engine/math_test.cpp
  tests/engine/string_test.cpp
  tests/gpu/gl_sprite_test.cpp
  tests/lamps/resume_test.cpp
  tests/model/general_mesh_tools_test.cpp
  tests/model/model_test.cpp
  tests/model/render_list_test.cpp
  tests/model/skeletal_mesh_test.cpp
  tests/model/skeleton_test.cpp
  tests/model/skin_constants_test.cpp
  tests/physics/bodies_flipper_test.cpp
  tests/physics/bodies_spinner_test.cpp
  tests/physics/bodies_spring_test.cpp
  tests/platform/platform_test.cpp
  tests/play/clip_player_test.cpp
  tests/play/node_bindings_test.cpp
  tests/render/render_fixture.cpp
  tests/scene/play_table_challenge_test.cpp
  tests/scene/play_table_parts_test.cpp
  tests/scene/play_table_test.cpp
  tests/scene/score_popup_test.cpp
  tests/scene/table_hud_test.cpp
  tests/scene/table_trophy_test.cpp
  tests/scene_framework/frustum_test.cpp
  tests/scene_framework/light_test.cpp
  tests/scene_framework/node_test.cpp
  tests/sensors/plan_test.cpp
  tests/service/testers_test.cpp
  tests/shader/effect_parser_test.cpp
  tests/shader/os_shader_compile_test.cpp
  tests/shader/preprocessor_test.cpp
  tests/shader/shader_compile_test.cpp
  tests/shader/shader_program_test.cpp
  tests/sound/wav_test.cpp
  tests/table/demo_trophy_test.cpp
  tests/table/menu_session_test.cpp
  tests/table/resume_test.cpp
  tests/table/table_session_test.cpp
  tests/table_util/section_property_test.cpp
  tests/table_util/text_format_test.cpp
  tests/table_util/text_list_test.cpp
)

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
  # The suites' own main gives each process and each test its own folders.
  add_executable(${name} ${srcs} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gmock)
  kv_test_options(${name})
  target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  if(KV_UNITY_TESTS)
    # Test sources are small and share their headers: a few of them compile
    # as one translation unit. The program's own libraries never do, so a
    # missing include there still shows. A test source whose file-local
    # names clash with a neighbour's joins KV_UNITY_SKIP and compiles alone.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KV_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # A test fixture in an unnamed namespace is a header's type to the
      # compiler once its source is included by a batch.
      target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    endif()
    set_source_files_properties(${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp TARGET_DIRECTORY ${name}
                                PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    foreach(f IN LISTS KV_UNITY_SKIP)
      if(${CMAKE_SOURCE_DIR}/${f} IN_LIST srcs)
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
  add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES LABELS ${A_LABEL} TIMEOUT 600)
endfunction()

# The allocation counter (tests/support/alloc_count.*) replaces the global
# operators new and delete of the suite or benchmark that links it (with SDL,
# SDL's allocator too); it compiles alone, so that no caller in a batch sees
# the replaced operators inline.
function(kv_test_alloc_count name)
  cmake_parse_arguments(A "SDL" "" "" ${ARGN})
  set(f ${CMAKE_SOURCE_DIR}/tests/support/alloc_count.cpp)
  if(A_SDL)
    list(APPEND f ${CMAKE_SOURCE_DIR}/tests/support/alloc_count_sdl.cpp)
  endif()
  target_sources(${name} PRIVATE ${f})
  set_source_files_properties(${f} TARGET_DIRECTORY ${name} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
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
# The programs keep the build's optimisation (the code under test is the
# libraries', built as the game builds them); their own sources carry line
# tables only and share one precompiled header, which cuts their compile time
# and leaves the generated code as it was.
function(kv_benchmarks dir)
  find_package(benchmark REQUIRED)
  set(pch ${CMAKE_BINARY_DIR}/generated/kv_bench_pch.cpp)
  file(CONFIGURE OUTPUT ${pch} CONTENT "// Holds the benchmarks' shared precompiled header.\n")
  add_library(kv_bench_pch OBJECT ${pch})
  target_link_libraries(kv_bench_pch PRIVATE benchmark::benchmark)
  target_compile_options(kv_bench_pch PRIVATE -g1)
  # The benchmarks link SDL, whose flags define _REENTRANT.
  target_compile_definitions(kv_bench_pch PRIVATE _REENTRANT)
  target_precompile_headers(kv_bench_pch PRIVATE
    <benchmark/benchmark.h> <algorithm> <cstdio> <cstdlib> <cstring> <ctime> <fstream> <map> <memory> <string> <vector>)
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
    target_compile_options(bench_${n} PRIVATE -g1)
    target_precompile_headers(bench_${n} REUSE_FROM kv_bench_pch)
    set_target_properties(bench_${n} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
    file(STRINGS ${f} counts REGEX "#include .*alloc_counter\\.h")
    if(counts)
      kv_test_alloc_count(bench_${n} SDL)
    endif()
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
