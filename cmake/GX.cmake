# Build conventions shared by every folder.
#
# Each folder's sources are found by pattern, so adding a class is adding its
# .h/.cpp pair:  Name.cpp goes into the folder's library, Name_test.cpp becomes
# a GoogleTest executable registered with CTest, Name_benchmark.cpp a Google
# Benchmark executable (built, not run by CTest), Name_fuzz.cpp a fuzz target
# (libFuzzer with GX_FUZZ, else a replay driver run over the folder's
# fuzz_corpus/Name/ files as a test).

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
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${lib}_none.cpp)
    file(WRITE ${stub} "// ${lib} has no sources yet.\n")
    target_sources(${lib} PRIVATE ${stub})
  endif()
endfunction()

# gx_folder_checks(<dir> <prefix> LIBS <libs...>)
function(gx_folder_checks dir prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(t IN LISTS tests)
    get_filename_component(name ${t} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${t})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
    gx_warnings(${exe})
    gtest_discover_tests(${exe} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      # Discovery splits a property's value at semicolons, so each variable has its own property.
      PROPERTIES ENVIRONMENT "GX_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "GX_BINARY_DIR=set:${PROJECT_BINARY_DIR}")
  endforeach()

  if(GX_BENCHMARKS)
    file(GLOB benches CONFIGURE_DEPENDS ${dir}/*_benchmark.cpp)
    foreach(b IN LISTS benches)
      get_filename_component(name ${b} NAME_WE)
      add_executable(${prefix}_${name} ${b})
      target_link_libraries(${prefix}_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark_main Threads::Threads)
      gx_warnings(${prefix}_${name})
    endforeach()
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/*_fuzz.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(name ${f} NAME_WE)
    set(exe ${prefix}_${name})
    if(GX_FUZZ)
      add_executable(${exe} ${f})
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
    else()
      add_executable(${exe} ${f} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
      set(corpus ${dir}/fuzz_corpus/${name})
      if(IS_DIRECTORY ${corpus})
        add_test(NAME ${exe}_replay COMMAND ${exe} ${corpus})
      endif()
    endif()
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} Threads::Threads)
    gx_warnings(${exe})
  endforeach()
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
  set_property(GLOBAL APPEND PROPERTY GX_PLATFORM_LIBRARIES plat_${name})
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
  foreach(dir IN LISTS ARG_DIRS)
    string(REGEX REPLACE "[/ ]" "_" prefix "${name}_${dir}")
    gx_folder_checks("${ARG_ROOT}/${dir}" ${prefix} LIBS ${name})
  endforeach()
endfunction()
