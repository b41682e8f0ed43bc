# Installation and packages: a Debian package on Linux, a tarball of the fully static Linux build,
# a zip on Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME cropname)
set(CPACK_PACKAGE_VENDOR "CropName developers")
set(CPACK_PACKAGE_CONTACT "CropName developers <dev@cropname.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rename files by cutting parts out of their names")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

set(packaging ${CMAKE_CURRENT_LIST_DIR})
include(${packaging}/Documents.cmake)

if(NOT WIN32)
  # The template's first line says what it is; the page itself begins after it.
  file(READ ${packaging}/cropname.1.in page)
  string(FIND "${page}" "\n" first_line_end)
  math(EXPR page_start "${first_line_end} + 1")
  string(SUBSTRING "${page}" ${page_start} -1 page)
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/cropname.1 CONTENT "${page}" @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${packaging}/cropname.1.in)
endif()

# Every build writes its system's document for users, also where no package is made, so that
# the tests read what a package holds.
if(WIN32)
  cropname_configure_crlf(${packaging}/CropName.txt.in ${CMAKE_BINARY_DIR}/CropName.txt)
else()
  configure_file(${packaging}/README.in ${CMAKE_BINARY_DIR}/README @ONLY)
endif()

if(WIN32)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt
                 NEWLINE_STYLE CRLF @ONLY)
  install(TARGETS cropname RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/CropName.txt ${CMAKE_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME CropName-${PROJECT_VERSION}-win32)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
elseif(CROPNAME_STATIC_LIBC)
  # One folder to unpack anywhere: the binary runs on any x86-64 Linux, whatever its C library.
  # Its README is for the users of the binary; the project's own opens with build commands.
  install(TARGETS cropname RUNTIME DESTINATION .)
  install(FILES ${CMAKE_BINARY_DIR}/cropname.1 ${CMAKE_BINARY_DIR}/README
                ${PROJECT_SOURCE_DIR}/LICENSE ${packaging}/cropname.bash-completion DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME cropname-${PROJECT_VERSION}-linux-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Debian policy: a man page and the changelog gzipped at the highest level, without the name
  # and time that would make two builds of the same files differ; the copyright file in the
  # machine-readable format, with LICENSE as its licence text.
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/cropname)
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
  set(license_text "")
  foreach(line IN LISTS license_lines)
    if(line STREQUAL "")
      string(APPEND license_text " .\n")
    else()
      string(APPEND license_text " ${line}\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/copyright CONTENT [[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: CropName

Files: *
Copyright: 2026 the CropName founders
License: Expat
@license_text@]] @ONLY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
  configure_file(${packaging}/changelog ${CMAKE_BINARY_DIR}/changelog COPYONLY)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/cropname.1.gz ${CMAKE_BINARY_DIR}/changelog.gz
    COMMAND gzip -9nkf cropname.1 changelog
    DEPENDS ${CMAKE_BINARY_DIR}/cropname.1 ${CMAKE_BINARY_DIR}/changelog
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    VERBATIM)
  add_custom_target(compressed_docs ALL
    DEPENDS ${CMAKE_BINARY_DIR}/cropname.1.gz ${CMAKE_BINARY_DIR}/changelog.gz)
  install(TARGETS cropname RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_BINARY_DIR}/cropname.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # Where bash-completion looks for a command's completion the first time it is asked for one.
  install(FILES ${packaging}/cropname.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions RENAME cropname)
  install(FILES ${CMAKE_BINARY_DIR}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${docdir})
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "cropname lists every planned rename, then renames in that order; it never\nreplaces an existing file and stops, with a message, at the first rename\nthat fails.")
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
endif()

include(CPack)
