# Debian packages with CPack (`cpack -G DEB` in a configured build, or
# scripts/package): kestrel_<version>_amd64.deb and kestrel-sandbox_….deb,
# their dependencies computed from the shared libraries they load.
# On Windows, a zip (`cpack -G ZIP` in the cross build):
# kestrel-<version>-windows-x86_64.zip.
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME kestrel)
  set(CPACK_PACKAGE_VERSION ${KESTREL_VERSION_TEXT})
  set(CPACK_PACKAGE_FILE_NAME kestrel-${KESTREL_VERSION_TEXT}-windows-x86_64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL kestrel)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
  include(CPack)
  return()
endif()
if(CMAKE_CROSSCOMPILING OR KESTREL_FUZZ OR KESTREL_SANITIZE)
  return()
endif()

# A Debian version has no hyphen of its own in a native package.
string(REPLACE "-" "+" kestrel_deb_version "${KESTREL_VERSION_TEXT}")
set(kestrel_doc ${CMAKE_BINARY_DIR}/installed/doc)

# Every package carries its copyright file and a changelog, as Debian policy
# asks.
file(MAKE_DIRECTORY ${kestrel_doc})
string(TIMESTAMP kestrel_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${kestrel_doc}/changelog
  "kestrel (${kestrel_deb_version}) unstable; urgency=medium\n\n"
  "  * Built from the kestrel sources at version ${KESTREL_VERSION_TEXT}.\n\n"
  " -- Tarvex Inc. <kestrel@tarvex.example>  ${kestrel_changelog_date}\n")
add_custom_command(
  OUTPUT ${kestrel_doc}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -DOUT=${kestrel_doc}/changelog.gz
          "-DCMD=gzip;-9n;-c;${kestrel_doc}/changelog" -P ${CMAKE_SOURCE_DIR}/cmake/RunToFile.cmake
  DEPENDS ${kestrel_doc}/changelog
  VERBATIM)
add_custom_target(kestrel_changelog ALL DEPENDS ${kestrel_doc}/changelog.gz)
foreach(component kestrel kestrel-sandbox)
  install(FILES ${CMAKE_SOURCE_DIR}/man/copyright ${kestrel_doc}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${component} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestrel)
set(CPACK_PACKAGE_VERSION ${kestrel_deb_version})
set(CPACK_PACKAGE_CONTACT "Tarvex Inc. <kestrel@tarvex.example>")
set(CPACK_PACKAGE_VENDOR "Tarvex Inc.")
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL kestrel kestrel-sandbox)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION admin)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_KESTREL_PACKAGE_NAME kestrel)
# Tab completion in bash needs the package that loads completion scripts.
set(CPACK_DEBIAN_KESTREL_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_COMPONENT_KESTREL_DESCRIPTION "manage the machine users of an identity zone
kestrel lets the administrator of an identity zone create, list and
delete the zone's machine users, the accounts that automated clients
sign in with, and reset their passwords. It signs the administrator in,
caches the token under the home directory and talks to the zone's
server over HTTPS.")
set(CPACK_DEBIAN_KESTREL-SANDBOX_PACKAGE_NAME kestrel-sandbox)
set(CPACK_COMPONENT_KESTREL-SANDBOX_DESCRIPTION "local stand-in for the services kestrel talks to
kestrel-sandbox runs the login service, the zone service and every
zone's server in one process behind an HTTPS proxy on 127.0.0.1, for
trying kestrel and for its tests.")
include(CPack)
