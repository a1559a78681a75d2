# Installed tree: header, library, a CMake package (find_package(vornel)
# giving vornel::vornel) and a pkg-config file.
include(CMakePackageConfigHelpers)

install(TARGETS vornel EXPORT vornelTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT vornelTargets NAMESPACE vornel::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornel)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/vornelConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/vornelConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornel)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/vornelConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornelConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/vornelConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/vornel)

file(RELATIVE_PATH pc_prefix_from_pcfiledir
     /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir "${pc_prefix_from_pcfiledir}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/vornel.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/vornel.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vornel.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
