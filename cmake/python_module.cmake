# Python extension modules. kernova_py and the product's module are built by the same function, so
# with one pybind11, one compiler and one set of flags: they then share pybind11's internals and each
# other's registered types.
option(ORVANE_PYTHON "Build the Python modules" ON)
if(NOT ORVANE_PYTHON)
  return()
endif()

# The Debian interpreter, whose headers, pybind11 and pytest scripts/install-deps.sh installs. Another
# python3 earlier on the PATH (pyenv, a virtual environment) is used only when named with
# -DPython3_EXECUTABLE=...
if(NOT DEFINED Python3_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 3.11 REQUIRED COMPONENTS Interpreter Development.Module)
set(PYBIND11_FINDPYTHON ON)
find_package(pybind11 2.10 REQUIRED CONFIG)

# Install folder of the modules, relative to the prefix: with the default prefix /usr/local it is on
# the interpreter's path (lib/python3.11/dist-packages for Debian's, site-packages elsewhere).
if(NOT DEFINED ORVANE_PYTHON_INSTALL_DIR)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} -c
      "import os, sys, sysconfig; print('lib/python%d.%d/%s' % (sys.version_info[0], sys.version_info[1], os.path.basename(sysconfig.get_path('platlib'))))"
    OUTPUT_VARIABLE python_install_dir OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(ORVANE_PYTHON_INSTALL_DIR ${python_install_dir} CACHE STRING
    "Install folder of the Python modules, relative to the install prefix")
endif()

# The interpreter cannot load a module built with AddressSanitizer unless the sanitizer's runtime is
# loaded first: tests that import one preload it, and the C++ runtime with it (the sanitizer's
# interception of exception throwing needs the C++ runtime loaded when the sanitizer starts).
set(ORVANE_PYTHON_TEST_ENVIRONMENT)
if(ORVANE_SANITIZE)
  set(preload)
  foreach(runtime libasan.so libstdc++.so)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
      message(FATAL_ERROR "The Python tests of a sanitized build need ${runtime}, "
        "which ${CMAKE_CXX_COMPILER} does not name (got '${path}')")
    endif()
    list(APPEND preload ${path})
  endforeach()
  list(JOIN preload " " preload)
  # The interpreter keeps its own objects until exit: leak detection would report them all.
  set(ORVANE_PYTHON_TEST_ENVIRONMENT
    "LD_PRELOAD=${preload}" ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1)
endif()

# The bindings are thin calls into the libraries, but pybind11's templates make them the heaviest sources
# to compile: in a Debug build they compile at -O0 whatever CMAKE_CXX_FLAGS_DEBUG says.
option(ORVANE_PYTHON_O0 "Compile the Python bindings at -O0 in Debug builds" ON)

# orvane_add_python_module(name SOURCES source... LIBS lib...): a module found by the interpreter next
# to the libraries it links, both in the build tree and once installed.
function(orvane_add_python_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  # Binding sources compile in unity batches like the libraries' (pybind11's headers are the widest).
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  orvane_library_batches(sources ${name} ${ARG_SOURCES})
  pybind11_add_module(${name} MODULE ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  # pybind11 links optimised modules with a bare -flto, whose serial link-time jobs GCC warns about.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_link_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-flto=auto>)
  endif()
  if(ORVANE_PYTHON_O0)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O0>)
  endif()
  file(RELATIVE_PATH to_libraries /${ORVANE_PYTHON_INSTALL_DIR} /${CMAKE_INSTALL_LIBDIR})
  set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libraries}")
  install(TARGETS ${name} LIBRARY DESTINATION ${ORVANE_PYTHON_INSTALL_DIR})
endfunction()

# orvane_add_python_tests(NAME name DIRS dir... MODULES target... [ENVIRONMENT var=value...]
# [FIXTURES fixture...]): one CTest test running pytest on the *_test.py files of the folders, with
# the modules importable.
function(orvane_add_python_tests)
  cmake_parse_arguments(ARG "" "NAME" "DIRS;MODULES;ENVIRONMENT;FIXTURES" ${ARGN})
  if(NOT ORVANE_TESTS)
    return()
  endif()
  set(path)
  foreach(module IN LISTS ARG_MODULES)
    list(APPEND path $<TARGET_FILE_DIR:${module}>)
  endforeach()
  list(JOIN path ":" path)
  # No cache: the tests write nothing into the source tree; their temporary files go into a fresh folder
  # removed at the end, not into pytest's shared one.
  add_test(NAME ${ARG_NAME}
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/pytest_in_temporary_folder.py
      -q -p no:cacheprovider ${ARG_DIRS})
  set(environment PYTHONPATH=${path} PYTHONDONTWRITEBYTECODE=1 ${ORVANE_PYTHON_TEST_ENVIRONMENT}
    ${ARG_ENVIRONMENT})
  set_tests_properties(${ARG_NAME} PROPERTIES ENVIRONMENT "${environment}" TIMEOUT 600)
  if(ARG_FIXTURES)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
endfunction()
