# Helpers that turn a source folder into library sources, one test executable and one benchmark executable.

# Compile-time tools of the test build. Test sources spend most of their time generating code for
# GoogleTest's templates, again in every source: a unity batch generates it once for its sources (about
# half the compile time of a test folder), and one precompiled header, shared by every test executable,
# saves the parsing of the widest headers.
# Every test folder is compiled in unity batches: the sources of one batch share their anonymous
# namespaces and `using` directives. A clash of two files (the same helper, class or test name, an
# ambiguous name) fails to compile; two overloads of one helper name in two files would silently merge,
# and each file's own helper then goes unused, which -Wunused-function (an error in the test build)
# reports. Give every file-local helper, fixture, class and constant a name particular to its file, put
# fixtures shared by several files under <folder>/testing/ in a namespace of their own (never one named
# `testing`, which `::testing` of GoogleTest would then meet), and write no `using namespace` at file scope.
option(ORVANE_UNITY_TESTS "Compile the test sources in unity batches" ON)
option(ORVANE_PCH "Precompile the widest headers of the tests" ON)
# Code generation is most of a test batch's compile time and the tests spend their run time in the
# libraries: in a Debug build the test sources compile at -O0 whatever CMAKE_CXX_FLAGS_DEBUG says.
option(ORVANE_TESTS_O0 "Compile the test sources at -O0 in Debug builds" ON)
# 16 sources per batch compile in about a tenth less time than the same sources in two batches of 8; the
# sources of a test folder are split evenly into the fewest batches of at most 24 (no batch of a single
# source left over after full ones).
set(ORVANE_UNITY_TESTS_BATCH 24 CACHE STRING "Test sources per unity batch, at most")

set(ORVANE_TEST_PCH_HEADERS
  <algorithm> <array> <cmath> <functional> <limits> <memory> <random> <string> <vector>
  <gtest/gtest.h> <gmock/gmock.h>
  <kernova/basic/exception.h> <kernova/basic/attribute_manager.h> <kernova/mesh/mesh_library.h>
  <kernova/mesh/core/edged_curve.h> <kernova/mesh/core/point_set.h>
  <kernova/mesh/core/triangulated_surface.h> <kernova/mesh/core/tetrahedral_solid.h>
  <kernova/mesh/builder/edged_curve_builder.h> <kernova/mesh/builder/point_set_builder.h>
  <kernova/mesh/builder/triangulated_surface_builder.h> <kernova/mesh/builder/tetrahedral_solid_builder.h>
  <kernova/model/brep_builder.h>)

# orvane_speed_up_tests(target): unity batches and the test precompiled header. Every test executable is
# built with the same flags: the first one compiles the header and the others reuse it.
function(orvane_speed_up_tests target)
  # Types of anonymous namespaces used by the tests of an included file are not a header's fault (set on
  # every test target, as the shared precompiled header needs the same flags everywhere).
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  if(ORVANE_TESTS_O0)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  if(ORVANE_PCH)
    get_property(owner GLOBAL PROPERTY ORVANE_TEST_PCH_OWNER)
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${target} PRIVATE ${ORVANE_TEST_PCH_HEADERS})
      set_property(GLOBAL PROPERTY ORVANE_TEST_PCH_OWNER ${target})
    endif()
  endif()
endfunction()

# orvane_write_batches(out dir name size source...): writes the sources, sorted, into the fewest unity
# batches of at most `size` sources, split evenly (sizes differ by one at most), as <dir>/<name>_<i>.cpp,
# each including its sources by their path relative to the batch, so that the batches (and the __FILE__
# of their code) read the same in every clone and the compiler cache shares them. A batch file is
# rewritten only when its list changes.
function(orvane_write_batches out dir name size)
  set(sources ${ARGN})
  list(SORT sources)
  list(LENGTH sources total)
  math(EXPR count "(${total} + ${size} - 1) / ${size}")
  foreach(index RANGE 1 ${count})
    math(EXPR index "${index} - 1")
    set(content_${index})
  endforeach()
  # Batch i holds the sources whose rank r has r * count / total == i.
  set(rank 0)
  foreach(source IN LISTS sources)
    math(EXPR index "${rank} * ${count} / ${total}")
    file(RELATIVE_PATH relative ${dir} ${source})
    string(APPEND content_${index} "#include \"${relative}\"\n")
    math(EXPR rank "${rank} + 1")
  endforeach()
  set(batches)
  foreach(index RANGE 1 ${count})
    math(EXPR index "${index} - 1")
    set(batch ${dir}/${name}_${index}.cpp)
    file(CONFIGURE OUTPUT ${batch} CONTENT "${content_${index}}" @ONLY)
    list(APPEND batches ${batch})
  endforeach()
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# Library sources compile in unity batches too: a library source spends most of its time parsing the
# same standard, abseil and base library headers as its neighbours, and generating the same inline
# functions and templates again. The sources of one batch share their anonymous namespaces, `static`
# functions and `using` directives: give every file-local name one particular to its file and leave no
# macro of the file defined at its end. A batch holds the sources of one subsystem (a folder of the
# library's root with all its sub-folders), split evenly, so that a new source reshuffles its own
# subsystem's batches only and the compiler cache keeps the others. Batches of up to 16 sources of a
# subsystem compile in about three quarters of the time of the same sources in batches of one folder of
# up to 8 (the explicit modeller: 104 CPU-s as one batch, 142 as three).
option(ORVANE_UNITY_LIBRARIES "Compile the library sources in unity batches" ON)
set(ORVANE_UNITY_LIBRARIES_BATCH 16 CACHE STRING "Library sources per unity batch, at most")
# Sources compiled alone, relative to the project root: each explicitly instantiates the same class
# template for the members it defines, which two sources of one batch cannot both do.
set(ORVANE_UNITY_ALONE
  simplex/frontal/frontal_remesher_impl.cpp simplex/frontal/frontal_remesher_points.cpp
  simplex/frontal/frontal_remesher_result.cpp simplex/frontal/frontal_remesher_setup.cpp
  simplex/frontal/macro_edge_bookkeeping.cpp simplex/frontal/macro_edge_creation.cpp
  simplex/frontal/macro_triangles.cpp)

# orvane_library_batches(out target source...): the unity batches of library sources, one group per
# subsystem (first folder below the current source folder; the sources directly in it form one group of
# their own), or the sources themselves when library unity batches are off.
function(orvane_library_batches out target)
  if(NOT ORVANE_UNITY_LIBRARIES)
    set(${out} ${ARGN} PARENT_SCOPE)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_unity)
  file(RELATIVE_PATH root ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(groups)
  set(batches)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${source})
    if(relative IN_LIST ORVANE_UNITY_ALONE)
      list(APPEND batches ${source})
      continue()
    endif()
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
    string(REGEX MATCH "^[^/]*/" subsystem "${relative}")
    string(MAKE_C_IDENTIFIER "${root}/${subsystem}" group)
    string(REGEX REPLACE "^_+|_+$" "" group "${group}")
    if(NOT group)
      set(group ${target})
    endif()
    if(NOT group IN_LIST groups)
      list(APPEND groups ${group})
      set(members_${group})
    endif()
    list(APPEND members_${group} ${source})
  endforeach()
  foreach(group IN LISTS groups)
    orvane_write_batches(written ${dir} ${group} ${ORVANE_UNITY_LIBRARIES_BATCH} ${members_${group}})
    list(APPEND batches ${written})
  endforeach()
  # Types of a source's anonymous namespace seen by its own templates are no header's fault.
  set_source_files_properties(${batches} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
  set(${out} ${batches} PARENT_SCOPE)
endfunction()

# orvane_bind_functions_locally(target): a shared library calls its own copies of its functions, inline
# ones included, instead of the first copy the dynamic loader finds. Otherwise the unoptimised copies in
# a test executable (its sources compile at -O0) would serve the library's calls to every inline function
# and template it did not inline.
function(orvane_bind_functions_locally target)
  target_link_options(${target} PRIVATE LINKER:-Bsymbolic-functions)
endfunction()

# Collects the library sources of the given folders (every *.cpp that is not a test or a benchmark).
function(orvane_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f IN LISTS found)
      if(NOT f MATCHES "_test\\.cpp$" AND NOT f MATCHES "_bench\\.cpp$" AND NOT f MATCHES "_stress\\.cpp$"
         AND NOT f MATCHES "/testing/")
        list(APPEND result ${f})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# Run times of the longest test programs in the sanitized build (seconds, one core, measured). A program
# runs as one CTest entry per ORVANE_TEST_SHARD_SECONDS of its time, each running every n-th test of the
# program (GoogleTest's sharding), so that `ctest -j` spreads it over the cores. Each entry carries its
# program's time as its cost: on a build folder without timing data of its own, CTest starts the entries
# of the longest programs first, which hold the longest single tests.
set(ORVANE_TEST_RUN_TIMES
  orvane_simplex_tests 56 orvane_explicit_tests 45 orvane_background_tests 17 orvane_common_tests 4
  kernova_spatial_tests 3 kernova_io_tests 3 kernova_inspector_tests 3 orvane_numerics_tests 2
  orvane_orvane_tests 80 orvane_conversion_tests 2)
set(ORVANE_TEST_SHARD_SECONDS 5 CACHE STRING "Run time of a test program per CTest entry")

# orvane_add_tests(NAME name DIRS dir... LIBS lib...): one GoogleTest executable with every *_test.cpp
# found below the folders, run by CTest as one test, or as n tests name_shard<k> when its run time in
# ORVANE_TEST_RUN_TIMES is about n times ORVANE_TEST_SHARD_SECONDS.
function(orvane_add_tests)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;LIBS" ${ARGN})
  if(NOT ORVANE_TESTS)
    return()
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_test.cpp ${dir}/testing/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(ORVANE_UNITY_TESTS)
    orvane_write_batches(sources ${CMAKE_CURRENT_BINARY_DIR}/${ARG_NAME}_unity batch
      ${ORVANE_UNITY_TESTS_BATCH} ${sources})
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  orvane_speed_up_tests(${ARG_NAME})
  set(cost 0)
  list(FIND ORVANE_TEST_RUN_TIMES ${ARG_NAME} found)
  if(found GREATER_EQUAL 0)
    math(EXPR found "${found} + 1")
    list(GET ORVANE_TEST_RUN_TIMES ${found} cost)
  endif()
  math(EXPR shards "(${cost} + ${ORVANE_TEST_SHARD_SECONDS} / 2) / ${ORVANE_TEST_SHARD_SECONDS}")
  if(shards LESS 2)
    add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 1800 COST ${cost})
    return()
  endif()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE ${last})
    set(test ${ARG_NAME}_shard${shard})
    add_test(NAME ${test} COMMAND ${ARG_NAME} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES TIMEOUT 1800 COST ${cost}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()

# orvane_add_benchmarks(NAME name DIRS dir... LIBS lib...): one Google Benchmark executable.
function(orvane_add_benchmarks)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;LIBS" ${ARGN})
  if(NOT ORVANE_BENCHMARKS)
    return()
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()
