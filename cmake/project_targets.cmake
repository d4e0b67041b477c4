# Helpers that turn a source folder into library sources, one test executable and one benchmark executable.

# Compile-time tools of the test build. Test sources spend most of their time generating code for
# GoogleTest's templates, again in every source: a unity batch generates it once for its sources (about
# half the compile time of a test folder), and a precompiled header per family of test executables saves
# the parsing of the widest headers.
# Sources of one unity batch share their anonymous namespaces and `using` directives. A clash of two
# files (the same helper, class or test name, an ambiguous name) fails to compile; two overloads of one
# helper name in two files would silently merge, and each file's own helper then goes unused, which
# -Wunused-function (an error in the test build) reports. Only test folders added with UNITY are built
# this way; give helpers names particular to their file, or list a file in ORVANE_UNITY_SKIP to compile
# it alone.
option(ORVANE_UNITY_TESTS "Compile the test sources of the UNITY test folders in unity batches" ON)
option(ORVANE_PCH "Precompile the widest headers of the libraries and of the tests" ON)
set(ORVANE_UNITY_TESTS_BATCH 8 CACHE STRING "Test sources per unity batch")
# Test sources compiled alone (paths relative to the source root): each clashes with another file of
# its folder.
set(ORVANE_UNITY_SKIP
  kernova/basic/factory_test.cpp kernova/geometry/position_test.cpp kernova/io/model_io_test.cpp
  kernova/io/native_format_test.cpp)

set(ORVANE_TEST_PCH_HEADERS
  <algorithm> <array> <cmath> <functional> <limits> <memory> <random> <string> <vector>
  <gtest/gtest.h> <gmock/gmock.h>
  <kernova/basic/exception.h> <kernova/basic/attribute_manager.h> <kernova/mesh/mesh_library.h>
  <kernova/mesh/core/edged_curve.h> <kernova/mesh/core/point_set.h>
  <kernova/mesh/core/triangulated_surface.h> <kernova/mesh/core/tetrahedral_solid.h>
  <kernova/mesh/builder/edged_curve_builder.h> <kernova/mesh/builder/point_set_builder.h>
  <kernova/mesh/builder/triangulated_surface_builder.h> <kernova/mesh/builder/tetrahedral_solid_builder.h>
  <kernova/model/brep_builder.h>)

# orvane_speed_up_tests(target libs): unity batches and the test precompiled header. Test executables
# linked to the same libraries are built with the same flags: the first one compiles the header and the
# others reuse it.
function(orvane_speed_up_tests target libs unity)
  if(ORVANE_UNITY_TESTS AND unity)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_TESTS_BATCH})
    # Types of anonymous namespaces used by the tests of an included file are not a header's fault.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    foreach(skipped IN LISTS ORVANE_UNITY_SKIP)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${skipped} TARGET_DIRECTORY ${target}
        PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endif()
  if(ORVANE_PCH)
    string(MAKE_C_IDENTIFIER "ORVANE_TEST_PCH_OWNER_${libs}" key)
    get_property(owner GLOBAL PROPERTY ${key})
    if(owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    else()
      target_precompile_headers(${target} PRIVATE ${ORVANE_TEST_PCH_HEADERS})
      set_property(GLOBAL PROPERTY ${key} ${target})
    endif()
  endif()
endfunction()

# Collects the library sources of the given folders (every *.cpp that is not a test or a benchmark).
function(orvane_collect_sources out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    foreach(f IN LISTS found)
      if(NOT f MATCHES "_test\\.cpp$" AND NOT f MATCHES "_bench\\.cpp$" AND NOT f MATCHES "/testing/")
        list(APPEND result ${f})
      endif()
    endforeach()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# orvane_add_tests(NAME name DIRS dir... LIBS lib... [UNITY]): one GoogleTest executable with every
# *_test.cpp found below the folders, run by CTest as one test; UNITY compiles them in unity batches.
function(orvane_add_tests)
  cmake_parse_arguments(ARG "UNITY" "NAME" "DIRS;LIBS" ${ARGN})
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
  add_executable(${ARG_NAME} ${sources})
  target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  orvane_speed_up_tests(${ARG_NAME} "${ARG_LIBS}" ${ARG_UNITY})
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME} --gtest_brief=1)
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 1800)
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
