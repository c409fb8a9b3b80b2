# Build conventions shared by every folder.
#
# Each folder's sources are found by pattern, so adding a class is adding its
# .h/.cpp pair:  Name.cpp goes into the folder's library, Name_test.cpp into
# the folder's GoogleTest program registered with CTest, Name_benchmark.cpp a
# Google Benchmark executable (built, not run by CTest), Name_fuzz.cpp a fuzz
# target (libFuzzer with GX_FUZZ, else replayed by the folder's replay program
# over its fuzz_corpus/Name_fuzz/ files as a test); see gx_folder_checks.

function(gx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
endfunction()

function(gx_folder_sources lib dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER srcs EXCLUDE REGEX "_(test|benchmark|fuzz)\\.cpp$")
  target_sources(${lib} PRIVATE ${srcs})
endfunction()

# A library whose folders hold no source yet still links (as an empty archive).
function(gx_ensure_sources lib)
  get_target_property(srcs ${lib} SOURCES)
  if(NOT srcs)
    # Written only when its text changes: a rewrite at every configure rebuilt
    # and relinked everything above the library on each scripts/run-* start.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${lib}_none.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "// ${lib} has no sources yet.\n")
    target_sources(${lib} PRIVATE ${empty})
  endif()
endfunction()

# gx_subject_libs(<out> <dir> <name> <libs...>): what a check of Name.cpp links:
# the library Name.cpp is built into when it was built into another than its
# folder's (global property GX_BUILT_INTO:<path>), else <libs>.
function(gx_subject_libs out dir name)
  string(REGEX REPLACE "_(test|benchmark|fuzz)$" "" subject "${name}")
  get_property(built GLOBAL PROPERTY "GX_BUILT_INTO:${dir}/${subject}.cpp")
  if(built)
    set(${out} ${built} PARENT_SCOPE)
  else()
    set(${out} ${ARGN} PARENT_SCOPE)
  endif()
endfunction()

# gx_folder_checks(<dir> <prefix> LIBS <libs...>): the checks of one folder.
#
# Every Name_test.cpp of the folder goes into one GoogleTest program,
# <prefix>_tests, and each of its cases is its own CTest entry: a program per
# folder links the folder's libraries once instead of once per file, which
# keeps the test tree's links and disk in proportion to the folders, not the
# files. A file's own environments reach only its own tests
# (platform/testing/FileEnvironment.h), so within a folder test files keep
# their helpers in an anonymous namespace and their suite names apart.
#
# Every Name_fuzz.cpp is, with GX_FUZZ, a libFuzzer program <prefix>_Name;
# otherwise the folder's targets are replayed by one program,
# <prefix>_fuzzers (each file's LLVMFuzzerTestOneInput renamed to a symbol of
# its own), and each target's seed corpus fuzz_corpus/Name_fuzz/ is the test
# <prefix>_Name_replay. Each Name_benchmark.cpp is a program of its own.
#
# Each check links <libs>, or the library its subject is built into
# (gx_subject_libs); a folder's program links them all.
# GX_CHECK_COMPILE_OPTIONS: compile options of the test and fuzz-replay
# programs' own sources (after the configuration's), e.g. -O0 in the sanitizer
# tree, where their instrumented code costs most of the build's time and
# optimizing it buys the tests nothing.
set(GX_CHECK_COMPILE_OPTIONS "" CACHE STRING "Compile options of the test and fuzz-replay programs' own sources")

# gx_check_linker(<target>): a test or fuzz-replay program links with lld
# when it is installed (GX_LLD): these programs ship nowhere, and their links
# are a good part of a tree's build.
function(gx_check_linker target)
  if(GX_LLD)
    target_link_options(${target} PRIVATE -fuse-ld=lld)
  endif()
endfunction()

function(gx_folder_checks dir prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    set(exe ${prefix}_tests)
    add_executable(${exe} ${tests})
    set(all_libs "")
    foreach(t IN LISTS tests)
      get_filename_component(name ${t} NAME_WE)
      gx_subject_libs(libs ${dir} ${name} ${ARG_LIBS})
      list(APPEND all_libs ${libs})
    endforeach()
    list(REMOVE_DUPLICATES all_libs)
    target_link_libraries(${exe} PRIVATE ${all_libs} plat_testing plat_testing_main GTest::gmock Threads::Threads)
    target_compile_options(${exe} PRIVATE ${GX_CHECK_COMPILE_OPTIONS})
    gx_warnings(${exe})
    gx_pch_reuse(${exe} gx_pch_tests)
    gx_check_linker(${exe})
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      # Discovery splits a property's value at semicolons, so each variable has its own property.
      PROPERTIES ENVIRONMENT "GX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "GX_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
  endif()

  if(GX_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_benchmark.cpp)
    foreach(b IN LISTS benches)
      get_filename_component(name ${b} NAME_WE)
      add_executable(${prefix}_${name} ${b})
      gx_subject_libs(libs ${dir} ${name} ${ARG_LIBS})
      target_link_libraries(${prefix}_${name} PRIVATE ${libs} plat_testing benchmark::benchmark_main Threads::Threads)
      gx_warnings(${prefix}_${name})
    endforeach()
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  if(NOT fuzzers)
    return()
  endif()
  if(GX_FUZZ)
    foreach(f IN LISTS fuzzers)
      get_filename_component(name ${f} NAME_WE)
      set(exe ${prefix}_${name})
      add_executable(${exe} ${f})
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      gx_subject_libs(libs ${dir} ${name} ${ARG_LIBS})
      target_link_libraries(${exe} PRIVATE ${libs} plat_testing Threads::Threads)
      gx_warnings(${exe})
    endforeach()
    return()
  endif()
  set(exe ${prefix}_fuzzers)
  set(table_decls "")
  set(table_rows "")
  set(all_libs "")
  foreach(f IN LISTS fuzzers)
    get_filename_component(name ${f} NAME_WE)
    set(symbol "gx_fuzz_target_${name}")
    set_source_files_properties(${f} PROPERTIES COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=${symbol}")
    string(APPEND table_decls "extern \"C\" int ${symbol}(const uint8_t* data, size_t size);\n")
    string(APPEND table_rows "    {\"${name}\", &${symbol}},\n")
    gx_subject_libs(libs ${dir} ${name} ${ARG_LIBS})
    list(APPEND all_libs ${libs})
    set(corpus ${dir}/fuzz_corpus/${name})
    if(IS_DIRECTORY ${corpus})
      add_test(NAME ${prefix}_${name}_replay COMMAND ${exe} ${name} ${corpus})
    endif()
  endforeach()
  set(table ${CMAKE_CURRENT_BINARY_DIR}/${exe}_table.cpp)
  file(CONFIGURE OUTPUT ${table} CONTENT "// The fuzz targets ${exe} replays.\n#include \"cmake/FuzzTargets.h\"\n\n${table_decls}\nconst gx::FuzzTarget gx::kFuzzTargets[] = {\n${table_rows}    {nullptr, nullptr},\n};\n")
  list(REMOVE_DUPLICATES all_libs)
  add_executable(${exe} ${fuzzers} ${table})
  target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${exe} PRIVATE ${all_libs} plat_dispatch plat_testing gx_fuzz_replay_main Threads::Threads)
  target_compile_options(${exe} PRIVATE ${GX_CHECK_COMPILE_OPTIONS})
  gx_warnings(${exe})
  gx_pch_reuse(${exe} gx_pch_fuzzers)
  gx_check_linker(${exe})
endfunction()

# Precompiled headers. Each source spent about half its compile time parsing
# the standard library and, in the test programs, GoogleTest; one precompiled
# copy of them, force-included before the source's own text, takes a third
# off the sanitizer tree's build (CPU time, the whole tree). A
# precompiled header serves only sources compiled with its own options, so
# there is one per kind of source, each built by a small target of its own:
# the libraries (position-independent, the configuration's optimization), the
# test programs (executables, GX_CHECK_COMPILE_OPTIONS, GoogleTest's
# definitions) and the fuzz-replay programs. Sources add their own
# definitions on top. The programs, tools and benchmarks, a few files each,
# parse their headers themselves.
#
# Both compilers use them by default, GCC only for the test and fuzz-replay
# programs. GCC 12 leaves the standard headers' own #pragma GCC diagnostic
# lines out of a precompiled header, and <bits/char_traits.h> silences with
# them its known false -Warray-bounds and -Wstringop-overflow/-overread on
# copying a std::string: with the header they are reported, in about one
# library file in thirty at -O3 (the header would take a fifth off the
# libraries' CPU time), so its libraries parse their headers per file, and in
# test files' string concatenations, so its test and fuzz-replay programs,
# which run under AddressSanitizer in the test tree, are compiled without
# those three. Since the headers are force-included,
# a test that forgets one of them still compiles; the libraries of CI's GCC
# tree compile on their own includes.
option(GX_PCH "Precompile the standard library and GoogleTest headers every source parses" ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(gx_pch_libraries_default ON)
else()
  set(gx_pch_libraries_default OFF)
endif()
option(GX_PCH_LIBRARIES "Precompiled headers for the libraries too (GX_PCH)" ${gx_pch_libraries_default})
set(GX_PCH_STD_HEADERS
  <algorithm> <array> <atomic> <chrono> <cmath> <condition_variable> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <deque> <filesystem> <functional> <limits> <map> <memory>
  <mutex> <optional> <set> <sstream> <string> <string_view> <thread> <tuple> <unordered_map>
  <utility> <vector>)

function(gx_pch_carrier name kind)
  set(src ${PROJECT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${src} CONTENT "// Builds the precompiled headers the ${kind} reuse.\n@GX_PCH_MAIN@")
  if(kind STREQUAL "libraries")
    add_library(${name} STATIC ${src})
  else()
    add_executable(${name} ${src})
    target_compile_options(${name} PRIVATE ${GX_CHECK_COMPILE_OPTIONS})
  endif()
  target_link_libraries(${name} PRIVATE ${ARGN} Threads::Threads)
  gx_warnings(${name})
endfunction()

if(GX_PCH)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Without the headers' times in the precompiled file, ccache can serve
    # the sources that use it.
    add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
  endif()
  if(GX_PCH_LIBRARIES)
    set(GX_PCH_MAIN "")
    gx_pch_carrier(gx_pch_libraries libraries)
    target_precompile_headers(gx_pch_libraries PRIVATE ${GX_PCH_STD_HEADERS})
  endif()
  set(GX_PCH_MAIN "int main() { return 0; }\n")
  gx_pch_carrier(gx_pch_tests "test programs" GTest::gmock)
  target_precompile_headers(gx_pch_tests PRIVATE ${GX_PCH_STD_HEADERS} <gtest/gtest.h> <gmock/gmock.h> <fstream> <future>)
  gx_pch_carrier(gx_pch_fuzzers "fuzz-replay programs")
  target_precompile_headers(gx_pch_fuzzers PRIVATE ${GX_PCH_STD_HEADERS})
endif()

# The replay programs' main, compiled once for all of them.
if(NOT GX_FUZZ)
  add_library(gx_fuzz_replay_main STATIC ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_include_directories(gx_fuzz_replay_main PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(gx_fuzz_replay_main PRIVATE plat_dispatch Threads::Threads)
  target_compile_options(gx_fuzz_replay_main PRIVATE ${GX_CHECK_COMPILE_OPTIONS})
  gx_warnings(gx_fuzz_replay_main)
endif()

# gx_pch_reuse(<target> <carrier>): <target>'s sources use <carrier>'s headers.
function(gx_pch_reuse target carrier)
  if(GX_PCH AND (GX_PCH_LIBRARIES OR NOT carrier STREQUAL "gx_pch_libraries"))
    target_precompile_headers(${target} REUSE_FROM ${carrier})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT carrier STREQUAL "gx_pch_libraries")
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
  endif()
endfunction()

# gx_platform_library(<name> [DEPS <targets...>]) in platform/<name>/: the
# static library plat_<name> and the folder's checks.
function(gx_platform_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_library(plat_${name} STATIC)
  gx_folder_sources(plat_${name} ${CMAKE_CURRENT_SOURCE_DIR})
  gx_ensure_sources(plat_${name})
  target_include_directories(plat_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(plat_${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  gx_warnings(plat_${name})
  gx_pch_reuse(plat_${name} gx_pch_libraries)
  set_property(GLOBAL APPEND PROPERTY GX_PLATFORM_LIBRARIES plat_${name})
  set_property(TARGET plat_${name} PROPERTY GX_HEADER_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  gx_folder_checks(${CMAKE_CURRENT_SOURCE_DIR} plat_${name} LIBS plat_${name})
endfunction()

# gx_program_library(<name> ROOT <dir> DIRS <folders...> [DEPS <targets...>]
#                    [EXCLUDE <file names...>]): a program's static library
# made of the .cpp files of several folders under ROOT (names may hold
# spaces), with each folder's checks.
function(gx_program_library name)
  cmake_parse_arguments(ARG "" "ROOT" "DIRS;DEPS;EXCLUDE" ${ARGN})
  add_library(${name} STATIC)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB srcs CONFIGURE_DEPENDS "${ARG_ROOT}/${dir}/*.cpp")
    list(FILTER srcs EXCLUDE REGEX "_(test|benchmark|fuzz)\\.cpp$")
    foreach(excluded IN LISTS ARG_EXCLUDE)
      list(FILTER srcs EXCLUDE REGEX "/${excluded}$")
    endforeach()
    target_sources(${name} PRIVATE ${srcs})
  endforeach()
  gx_ensure_sources(${name})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Threads::Threads)
  gx_warnings(${name})
  gx_pch_reuse(${name} gx_pch_libraries)
  foreach(dir IN LISTS ARG_DIRS)
    set_property(TARGET ${name} APPEND PROPERTY GX_HEADER_DIRS "${ARG_ROOT}/${dir}")
  endforeach()
  foreach(dir IN LISTS ARG_DIRS)
    string(REGEX REPLACE "[/ ]" "_" prefix "${name}_${dir}")
    gx_folder_checks("${ARG_ROOT}/${dir}" ${prefix} LIBS ${name})
  endforeach()
endfunction()

# gx_export_layers(<file>): after every folder is declared, writes the project's
# libraries and executables as JSON (sources, the folders and headers each
# library owns, direct links) for scripts/check_layers.py, which fails the
# build's tests when a file includes a header of a library its target does not
# link. A library owns the headers beside its .cpp files, those of the folders
# in its GX_HEADER_DIRS property and those listed in GX_HEADERS.
function(gx_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    gx_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(gx_json_list out)
  set(items "")
  foreach(v IN LISTS ARGN)
    string(REPLACE "\\" "\\\\" v "${v}")
    string(REPLACE "\"" "\\\"" v "${v}")
    list(APPEND items "\"${v}\"")
  endforeach()
  list(JOIN items ", " joined)
  set(${out} "[${joined}]" PARENT_SCOPE)
endfunction()

function(gx_export_layers file)
  gx_collect_targets(${PROJECT_SOURCE_DIR} targets)
  set(entries "")
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|INTERFACE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(srcdir ${t} SOURCE_DIR)
    set(srcs "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(raw ${t} SOURCES)
      foreach(s IN LISTS raw)
        if(s MATCHES "^\\$<")
          continue()
        endif()
        if(NOT IS_ABSOLUTE "${s}")
          set(s "${srcdir}/${s}")
        endif()
        list(APPEND srcs "${s}")
      endforeach()
    endif()
    set(links "")
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      if(type STREQUAL "INTERFACE_LIBRARY" AND prop STREQUAL "LINK_LIBRARIES")
        continue()
      endif()
      get_target_property(raw ${t} ${prop})
      foreach(l IN LISTS raw)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" l "${l}")
        if(TARGET "${l}")
          list(APPEND links "${l}")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES links)
    get_target_property(dirs ${t} GX_HEADER_DIRS)
    get_target_property(headers ${t} GX_HEADERS)
    if(NOT dirs)
      set(dirs "")
    endif()
    if(NOT headers)
      set(headers "")
    endif()
    gx_json_list(j_srcs ${srcs})
    gx_json_list(j_links ${links})
    gx_json_list(j_dirs ${dirs})
    gx_json_list(j_headers ${headers})
    list(APPEND entries "  \"${t}\": {\"type\": \"${type}\", \"sources\": ${j_srcs}, \"links\": ${j_links}, \"header_dirs\": ${j_dirs}, \"headers\": ${j_headers}}")
  endforeach()
  list(JOIN entries ",\n" body)
  file(WRITE ${file}.tmp "{\"source_dir\": \"${PROJECT_SOURCE_DIR}\",\n\"targets\": {\n${body}\n}}\n")
  file(COPY_FILE ${file}.tmp ${file} ONLY_IF_DIFFERENT)
  file(REMOVE ${file}.tmp)
endfunction()
