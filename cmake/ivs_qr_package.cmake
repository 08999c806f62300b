# Installs the package files that let other projects use the installed
# library: find_package(ivs_qr) with imported targets ivs_qr::ivs_qr and
# ivs_qr::ivs_qr_host, and pkg-config files ivs_qr.pc and ivs_qr_host.pc.
include(CMakePackageConfigHelpers)

set(IVS_QR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ivs_qr)

install(EXPORT ivs_qr_targets
  NAMESPACE ivs_qr::
  FILE ivs_qr-targets.cmake
  DESTINATION ${IVS_QR_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ivs_qr-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config.cmake
  INSTALL_DESTINATION ${IVS_QR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config-version.cmake
  DESTINATION ${IVS_QR_CMAKE_DIR})

# pkg-config: paths relative to the file, so the tree can be moved (and
# --prefix at install time is honoured).
file(RELATIVE_PATH IVS_QR_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
foreach(pc ivs_qr ivs_qr_host)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
