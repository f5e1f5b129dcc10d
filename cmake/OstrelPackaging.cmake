# CPack: Debian packages, one per install component, and a .tar.gz of the whole install
# tree. `cpack` in the build directory (or `cmake --build . --target package`) writes them.
#
#   libcommondll9-9    Runtime      libCommonDll9.so.9: the package is named after the
#                                   SONAME as Debian does it; the library's name ends in a
#                                   digit, so a hyphen comes before the SONAME version.
#                                   A later SONAME gets a new package that installs beside it.
#   libcommondll9-dev  Development  headers, the .so link, CMake package and pkg-config file
#   ostrel             Tool         the command-line tool and its manual page
#   libostrelpki1      PkiRuntime   libOstrelPki.so.1, the PKI library (libcrypto-backed
#                                   certificates, CRLs, CRL indexes, path validation)
#   libostrelpki-dev   PkiDevelopment  its headers, the .so link, the CMake package
#                                   OstrelSDK and the pkg-config file ostrel-pki
#
# Run-time dependencies come from dpkg-shlibdeps (libc6, libgcc-s1, libstdc++6, libssl3);
# the development and tool packages depend on the runtime package of the same version.
# Each package holds /usr/share/doc/PACKAGE/copyright and changelog.Debian.gz; lintian
# finds no error and no warning in them (cmake/debian/ has the one override, justified).

set(CPACK_PACKAGE_NAME commondll9)
set(CPACK_PACKAGE_VENDOR "OstrelSDK")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description (its first line the synopsis) comes from its component
# below; a summary here would be put in front of all three.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "OstrelSDK CommonDll9 maintainers <commondll9@ostrelsdk.invalid>")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git" "/build/" "/out/")

# Only this project's components; anything else (a dependency's install rules) stays out.
set(CPACK_COMPONENTS_ALL Runtime Development Tool)
if(TARGET OstrelPki)
  list(APPEND CPACK_COMPONENTS_ALL PkiRuntime PkiDevelopment)
endif()

# The .tar.gz holds the whole install tree (bin/, lib/, include/, share/) under one folder.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libCommonDll9.so.9 for the tool here; the dependency on its
# package is the component dependency below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/src)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME "libcommondll9-${PROJECT_VERSION_MAJOR}")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file for the package that holds the shared library (the runtime one), so that
# packages built against it get a dependency on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# dpkg runs ldconfig once after installing or removing the library, through its trigger.
# CPack writes postinst and postrm scripts that call ldconfig themselves, which Debian no
# longer wants; the script run after the packages are made takes them out.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/OstrelDebLdconfig.cmake)

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libcommondll9-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# Nothing in it is a binary for dpkg-shlibdeps to read, but what it builds links the C++
# runtime; named so that every package of the library states it.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++6 (>= 11)")

# The PKI library: named after its SONAME (libOstrelPki.so.1), ldconfig by trigger too.
set(CPACK_DEBIAN_PKIRUNTIME_PACKAGE_NAME "libostrelpki1")
set(CPACK_DEBIAN_PKIRUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PKIRUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/cmake/debian/triggers)
set(CPACK_DEBIAN_PKIDEVELOPMENT_PACKAGE_NAME libostrelpki-dev)
set(CPACK_DEBIAN_PKIDEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PKIDEVELOPMENT_PACKAGE_DEPENDS "libstdc++6 (>= 11)")
list(APPEND CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/sdk)

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME ostrel)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION utils)
# libcurl is loaded when a fetch needs it, not linked, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "libcurl4 (>= 7.88.0)")
# The current Public Suffix List for host names (libpsl's own copy otherwise).
set(CPACK_DEBIAN_TOOL_PACKAGE_RECOMMENDS publicsuffix)

include(CPack)

# Each package's doc folder: the copyright file (machine-readable; the licence by
# reference to Debian's copy) and the changelog, compressed as Debian wants (gzip -9n).
set(OSTREL_DEB_VERSION ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(ostrel_deb_dir ${PROJECT_BINARY_DIR}/debian)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${ostrel_deb_dir}/changelog @ONLY)
add_custom_command(OUTPUT ${ostrel_deb_dir}/changelog.Debian.gz
  COMMAND gzip -9n -c changelog > changelog.Debian.gz
  WORKING_DIRECTORY ${ostrel_deb_dir}
  DEPENDS ${ostrel_deb_dir}/changelog
  VERBATIM)
add_custom_target(ostrel_deb_changelog ALL DEPENDS ${ostrel_deb_dir}/changelog.Debian.gz)
set(ostrel_deb_components Runtime Development)
if(OSTREL_BUILD_TOOLS)
  list(APPEND ostrel_deb_components Tool)
endif()
if(TARGET OstrelPki)
  list(APPEND ostrel_deb_components PkiRuntime PkiDevelopment)
endif()
# And the lintian tags that do not apply, each with its reason: the overrides shared by
# every package, then those of the component (cmake/debian/<component>.lintian-overrides).
file(READ ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides.in ostrel_overrides_shared)
foreach(component IN LISTS ostrel_deb_components)
  string(TOUPPER ${component} upper)
  set(OSTREL_DEB_PACKAGE ${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${ostrel_deb_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${OSTREL_DEB_PACKAGE}
    COMPONENT ${component})
  set(overrides "${ostrel_overrides_shared}")
  string(TOLOWER ${component} lower)
  set(own ${PROJECT_SOURCE_DIR}/cmake/debian/${lower}.lintian-overrides)
  if(EXISTS ${own})
    file(READ ${own} own_overrides)
    string(APPEND overrides "${own_overrides}")
  endif()
  file(CONFIGURE OUTPUT ${ostrel_deb_dir}/overrides/${OSTREL_DEB_PACKAGE} CONTENT "${overrides}" @ONLY)
  install(FILES ${ostrel_deb_dir}/overrides/${OSTREL_DEB_PACKAGE}
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
    COMPONENT ${component})
endforeach()

cpack_add_component(Runtime
  DISPLAY_NAME "CommonDll9 shared library"
  DESCRIPTION "OstrelSDK common class library (shared library)
libCommonDll9 is the common class library of the OstrelSDK
public-key-infrastructure kit, for C++17: an exception type with predefined
error items, hex and Base64 codings, byte-buffer utilities, date and
distinguished-name values, progress sinks, the abstract certificate and CRL
interfaces with extension records, and stores that look revocation entries up
by serial number.")
cpack_add_component(Development
  DISPLAY_NAME "CommonDll9 development files"
  DESCRIPTION "OstrelSDK common class library (development files)
Headers, the shared library link, the CMake package (find_package(CommonDll9))
and the pkg-config file (CommonDll9) of libCommonDll9, the common class library
of the OstrelSDK public-key-infrastructure kit."
  DEPENDS Runtime)
cpack_add_component(Tool
  DISPLAY_NAME "ostrel command-line tool"
  DESCRIPTION "command-line tool for certificates and CRLs over the OstrelSDK library
ostrel encodes and decodes hex and Base64, shows certificates and CRLs, looks
serial numbers up in a CRL and verifies certificates against trust anchors and
CRLs, with messages in English or Chinese. It uses libCommonDll9 for its stores
and texts and OpenSSL's libcrypto for parsing and signatures."
  DEPENDS Runtime)
cpack_add_component(PkiRuntime
  DISPLAY_NAME "OstrelPki shared library"
  DESCRIPTION "OstrelSDK PKI library (shared library)
libOstrelPki reads certificates and CRLs with OpenSSL's libcrypto behind the
OstrelSDK common library's interfaces, builds and queries CRL indexes, and
validates certification paths with revocation (RFC 5280), reporting every
problem as a typed value. A verifier may be shared between threads."
  DEPENDS Runtime)
cpack_add_component(PkiDevelopment
  DISPLAY_NAME "OstrelPki development files"
  DESCRIPTION "OstrelSDK PKI library (development files)
Headers, the shared library link, the CMake package
(find_package(OstrelSDK COMPONENTS Common Pki)) and the pkg-config file
(ostrel-pki) of libOstrelPki, the PKI library of the OstrelSDK kit."
  DEPENDS PkiRuntime Development)
