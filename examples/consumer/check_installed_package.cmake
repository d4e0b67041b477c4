# Installs the build tree into PREFIX, then configures, builds and runs the consumer project against
# it, and imports the installed Python module (when PYTHON_DIR is set).
# Variables: BUILD_DIR, PREFIX, WORK_DIR, SOURCE_DIR, GENERATOR, CXX_COMPILER, CXX_FLAGS, LINKER_FLAGS,
# PYTHON, PYTHON_DIR, PYTHON_ENVIRONMENT (var=value items separated by |).
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${result}):\n${output}")
  endif()
  set(output "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${PREFIX} ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G ${GENERATOR} -DCMAKE_BUILD_TYPE=Debug
  -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}"
  "-DCMAKE_EXE_LINKER_FLAGS=${LINKER_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR})
run(${WORK_DIR}/orvane_consumer)
if(NOT output MATCHES "closed surface: 4 vertices, 4 triangles")
  message(FATAL_ERROR "Unexpected consumer output:\n${output}")
endif()
message(STATUS "${output}")
if(PYTHON_DIR)
  # The module finds the installed libraries through its run path.
  string(REPLACE "|" ";" PYTHON_ENVIRONMENT "${PYTHON_ENVIRONMENT}")
  foreach(module kernova_py orvane_py)
    run(${CMAKE_COMMAND} -E env PYTHONPATH=${PREFIX}/${PYTHON_DIR} ${PYTHON_ENVIRONMENT}
      ${PYTHON} -c "print(__import__('${module}').__file__)")
    if(NOT output MATCHES "^${PREFIX}/${PYTHON_DIR}/${module}")
      message(FATAL_ERROR "${module} was not imported from the installed tree: ${output}")
    endif()
  endforeach()
endif()
