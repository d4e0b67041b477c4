# The product library: every subsystem of the mesher.
set(ORVANE_FOLDERS common background conversion explicit simplex numerics orvane)

set(dirs)
foreach(folder IN LISTS ORVANE_FOLDERS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    list(APPEND dirs ${PROJECT_SOURCE_DIR}/${folder})
  endif()
endforeach()
orvane_collect_sources(ORVANE_SOURCES ${dirs})
orvane_library_batches(ORVANE_SOURCES orvane ${ORVANE_SOURCES})

add_library(orvane SHARED ${ORVANE_SOURCES})
orvane_bind_functions_locally(orvane)
target_include_directories(orvane PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
target_link_libraries(orvane PUBLIC kernova)
# The sparse least-squares solver (numerics/): Eigen, whose large sparse products run on OpenMP threads.
find_package(Eigen3 3.3 REQUIRED NO_MODULE)
find_package(OpenMP REQUIRED COMPONENTS CXX)
target_link_libraries(orvane PRIVATE Eigen3::Eigen OpenMP::OpenMP_CXX)
# Block meshing (simplex/solid/): TetGen, without a CMake package on Debian.
find_path(TETGEN_INCLUDE_DIR tetgen.h REQUIRED)
find_library(TETGEN_LIBRARY tet REQUIRED)
target_include_directories(orvane SYSTEM PRIVATE ${TETGEN_INCLUDE_DIR})
target_link_libraries(orvane PRIVATE ${TETGEN_LIBRARY})

foreach(dir IN LISTS dirs)
  get_filename_component(name ${dir} NAME)
  orvane_add_tests(NAME orvane_${name}_tests DIRS ${dir} LIBS orvane)
endforeach()
orvane_add_benchmarks(NAME orvane_bench DIRS ${dirs} LIBS orvane)
# The numerics tests and benchmarks choose the OpenMP team of their threads (omp.h and the runtime only:
# their sources are compiled without OpenMP).
foreach(target orvane_numerics_tests orvane_bench)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE ${OpenMP_CXX_LIBRARIES})
  endif()
endforeach()

# The stress tools of the explicit modeller (scripts/explicit_stress.sh), of the Mesher
# (scripts/mesher_stress.sh) and of the background solid inserter, built on request only.
option(ORVANE_STRESS "Build the stress tools" OFF)
if(ORVANE_STRESS)
  add_executable(explicit_stress ${PROJECT_SOURCE_DIR}/explicit/explicit_stress.cpp)
  target_link_libraries(explicit_stress PRIVATE orvane)
  add_executable(mesher_stress ${PROJECT_SOURCE_DIR}/orvane/mesher_stress.cpp)
  target_link_libraries(mesher_stress PRIVATE orvane)
  add_executable(background_solid_insertion_stress
                 ${PROJECT_SOURCE_DIR}/background/solid/background_solid_insertion_stress.cpp)
  target_link_libraries(background_solid_insertion_stress PRIVATE orvane)
endif()
