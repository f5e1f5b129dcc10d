# Run by CPack after it has made the packages (CPACK_POST_BUILD_SCRIPTS): takes the
# postinst and postrm scripts that CPack writes to call ldconfig out of the runtime
# packages (CommonDll9's and OstrelPki's), whose triggers file (activate-noawait ldconfig) has dpkg run ldconfig instead.

find_program(OSTREL_DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package} NAME)
  if(NOT name MATCHES "^${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME}_.*\\.deb$" AND
     NOT name MATCHES "^${CPACK_DEBIAN_PKIRUNTIME_PACKAGE_NAME}_.*\\.deb$")
    continue()
  endif()
  set(tree ${package}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${OSTREL_DPKG_DEB} --raw-extract ${package} ${tree}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot unpack ${package}")
  endif()
  file(REMOVE ${tree}/DEBIAN/postinst ${tree}/DEBIAN/postrm)
  if(NOT EXISTS ${tree}/DEBIAN/triggers)
    message(FATAL_ERROR "${package} has no triggers file")
  endif()
  execute_process(COMMAND ${OSTREL_DPKG_DEB} --root-owner-group --build ${tree} ${package}
                  RESULT_VARIABLE failed OUTPUT_QUIET)
  if(failed)
    message(FATAL_ERROR "dpkg-deb cannot pack ${package} again")
  endif()
  file(REMOVE_RECURSE ${tree})
endforeach()
