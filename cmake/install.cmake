# The installed package: libkernova and liborvane, their public headers, and a CMake package with the
# imported targets orvane::kernova and orvane::orvane:
#   find_package(orvane REQUIRED)
#   target_link_libraries(app PRIVATE orvane::orvane)
# Headers keep their include paths: <kernova/...> from <prefix>/include, the product's folders
# (<common/...>, <orvane/...>, ...) from <prefix>/include/orvane. Test support (testing/ folders) is
# not installed.
include(CMakePackageConfigHelpers)

set(ORVANE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/orvane)
set(ORVANE_HEADERS_INSTALL_DIR ${CMAKE_INSTALL_INCLUDEDIR}/orvane)

target_include_directories(kernova INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_include_directories(orvane INTERFACE $<INSTALL_INTERFACE:${ORVANE_HEADERS_INSTALL_DIR}>)
# liborvane finds libkernova beside it.
set_target_properties(kernova orvane PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS kernova orvane EXPORT orvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/kernova DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  FILES_MATCHING PATTERN "*.h" PATTERN "testing" EXCLUDE PATTERN "python" EXCLUDE)
foreach(folder IN LISTS ORVANE_FOLDERS)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${folder})
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder} DESTINATION ${ORVANE_HEADERS_INSTALL_DIR}
      FILES_MATCHING PATTERN "*.h" PATTERN "testing" EXCLUDE)
  endif()
endforeach()

install(EXPORT orvaneTargets NAMESPACE orvane:: DESTINATION ${ORVANE_CMAKE_INSTALL_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/orvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/orvaneConfig.cmake INSTALL_DESTINATION ${ORVANE_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/orvaneConfig.cmake ${PROJECT_BINARY_DIR}/orvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_INSTALL_DIR})
