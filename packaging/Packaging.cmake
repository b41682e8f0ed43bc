# Installation and packages: a Debian package on Linux, a tarball of the fully static Linux build,
# a zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME cropname)
set(CPACK_PACKAGE_VENDOR "CropName developers")
set(CPACK_PACKAGE_CONTACT "CropName developers <dev@cropname.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename files by cutting parts out of their names")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})

if(WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/CropName.txt.in ${CMAKE_BINARY_DIR}/CropName.txt
                 NEWLINE_STYLE CRLF @ONLY)
  install(TARGETS cropname RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/CropName.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME CropName-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CROPNAME_STATIC_LIBC)
  # One folder to unpack anywhere: the binary runs on any x86-64 Linux, whatever its C library.
  configure_file(${CMAKE_CURRENT_LIST_DIR}/cropname.1.in ${CMAKE_BINARY_DIR}/cropname.1 @ONLY)
  install(TARGETS cropname RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/cropname.1 ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME cropname-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_STRIP_FILES ON)
else()
  configure_file(${CMAKE_CURRENT_LIST_DIR}/cropname.1.in ${CMAKE_BINARY_DIR}/cropname.1 @ONLY)
  install(TARGETS cropname RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/cropname.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "cropname lists every planned rename, then renames in that order; it never replaces an\nexisting file and stops, with a message, at the first rename that fails.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
