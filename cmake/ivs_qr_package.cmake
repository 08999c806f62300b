# Installs the package files that let other projects use the installed
# library, split by install component:
#   device   find_package(ivs_qr) with the imported target ivs_qr::ivs_qr,
#            and ivs_qr.pc
#   desktop  the package's component `host` (ivs_qr::ivs_qr_host, the
#            desktop memory service) and ivs_qr_host.pc
# Both carry the project version, as ivs_qr_version.h does.
include(CMakePackageConfigHelpers)

set(IVS_QR_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/ivs_qr)

install(EXPORT ivs_qr_targets
  NAMESPACE ivs_qr::
  FILE ivs_qr-targets.cmake
  DESTINATION ${IVS_QR_CMAKE_DIR}
  COMPONENT device)
install(EXPORT ivs_qr_host_targets
  NAMESPACE ivs_qr::
  FILE ivs_qr_host-targets.cmake
  DESTINATION ${IVS_QR_CMAKE_DIR}
  COMPONENT desktop)

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/ivs_qr-config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config.cmake
  INSTALL_DESTINATION ${IVS_QR_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config-version.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr-config-version.cmake
  DESTINATION ${IVS_QR_CMAKE_DIR}
  COMPONENT device)

# pkg-config: paths relative to the file, so the tree can be moved (and
# --prefix at install time is honoured).  What a static libivs_qr.a needs
# at link time goes to Libs.private (pkg-config --static).
file(RELATIVE_PATH IVS_QR_PC_PREFIX "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
set(IVS_QR_PC_LIBS_PRIVATE "-lm ${CMAKE_THREAD_LIBS_INIT}")
string(STRIP "${IVS_QR_PC_LIBS_PRIVATE}" IVS_QR_PC_LIBS_PRIVATE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ivs_qr.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr.pc @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/ivs_qr_host.pc.in ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr_host.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT device)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/ivs_qr_host.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT desktop)
