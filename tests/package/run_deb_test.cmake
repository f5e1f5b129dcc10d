# Builds the Debian packages and the .tar.gz with CPack, checks each package's control
# fields and contents, unpacks the packages into a scratch root with dpkg-deb -x, builds
# the consumer against that root (find_package and pkg-config), and runs the unpacked
# ostrel from a clean environment, and builds and runs the SDK's examples against the
# unpacked PKI packages (checked against the unpacked tool); the same for the unpacked
# archive.
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, CXX, CXX_FLAGS, GENERATOR, VERSION (the
# project's), SOVERSION, LINTIAN (lintian, which then must find no error or warning; the
# ones that do not apply are overridden in the packages, each with its reason).

include(${CMAKE_CURRENT_LIST_DIR}/package_test_util.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sdk_examples.cmake)

find_program(DPKG_DEB dpkg-deb REQUIRED)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -E chdir ${BUILD_DIR}
    ${CMAKE_CPACK_COMMAND} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/out)

set(deb_version ${VERSION}-1)
set(runtime libcommondll9-${SOVERSION})
set(dev libcommondll9-dev)
set(tool ostrel)
set(pki_runtime libostrelpki1)
set(pki_dev libostrelpki-dev)
set(runtime_dep "${runtime} (= ${deb_version})")

# check_field(<package> <field> <regex>...): each regex matches the control field.
function(check_field package field)
  run(${DPKG_DEB} --field ${deb_${package}} ${field})
  string(STRIP "${last_output}" value)
  foreach(regex IN LISTS ARGN)
    if(NOT value MATCHES "${regex}")
      message(FATAL_ERROR "${package}: ${field} '${value}' does not match '${regex}'")
    endif()
  endforeach()
  set(field_value "${value}" PARENT_SCOPE)
endfunction()

# The files (not folders) of a package, as absolute paths in the unpacked tree.
function(package_files package out)
  run(${DPKG_DEB} --contents ${deb_${package}})
  string(REGEX MATCHALL "\n[-l][^\n]* \\./[^\n]*" lines "\n${last_output}")
  set(files "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ".* \\./([^ ]*)( -> .*)?$" "/\\1" path "${line}")
    list(APPEND files ${path})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

set(root ${WORK_DIR}/root)
set(all_files "")
foreach(package runtime dev tool pki_runtime pki_dev)
  set(name ${${package}})
  file(GLOB deb ${WORK_DIR}/out/${name}_${deb_version}_*.deb)
  if(NOT deb)
    file(GLOB made ${WORK_DIR}/out/*)
    message(FATAL_ERROR "no package ${name}_${deb_version}_*.deb among: ${made}")
  endif()
  set(deb_${package} ${deb})
  run(${DPKG_DEB} --info ${deb})
  message(STATUS "dpkg-deb --info ${deb}\n${last_output}")
  check_field(${package} Package "^${name}$")
  check_field(${package} Version "^${deb_version}$")
  check_field(${package} Maintainer ".+ <.+@.+>")
  check_field(${package} Description "^[^\n]+\n .+")
  check_field(${package} Section ".")

  package_files(${package} files)
  foreach(path IN LISTS files)
    if(path IN_LIST all_files)
      message(FATAL_ERROR "${path} is in two packages")
    endif()
  endforeach()
  list(APPEND all_files ${files})
  set(files_${package} ${files})
  run(${DPKG_DEB} -x ${deb} ${root})
endforeach()

# Dependencies: the runtime package on the C and C++ run-time libraries; the tool also on
# OpenSSL's, and both others on the runtime package of exactly their version.
check_field(runtime Depends "(^|, )libc6( |,|$)" "(^|, )libstdc\\+\\+6( |,|$)")
if(field_value MATCHES "libssl|libcommondll9")
  message(FATAL_ERROR "the runtime package depends on more than it uses: ${field_value}")
endif()
check_field(dev Depends "(^|, )${runtime} \\(= ${deb_version}\\)" "(^|, )libstdc\\+\\+6( |,|$)")
check_field(tool Depends "(^|, )${runtime} \\(= ${deb_version}\\)" "(^|, )libssl3( |,|$)"
            "(^|, )libc6( |,|$)" "(^|, )libstdc\\+\\+6( |,|$)")
check_field(runtime Section "^libs$")
check_field(dev Section "^libdevel$")
# The PKI library's runtime package on libcrypto and CommonDll9's runtime package of its
# version; its development package on its runtime package and CommonDll9's headers.
check_field(pki_runtime Depends "(^|, )${runtime} \\(= ${deb_version}\\)" "(^|, )libssl3( |,|$)"
            "(^|, )libc6( |,|$)" "(^|, )libstdc\\+\\+6( |,|$)")
check_field(pki_dev Depends "(^|, )${pki_runtime} \\(= ${deb_version}\\)"
            "(^|, )${dev} \\(= ${deb_version}\\)")
check_field(pki_runtime Section "^libs$")
check_field(pki_dev Section "^libdevel$")
run(${DPKG_DEB} --info ${deb_pki_runtime} shlibs)
if(NOT last_output MATCHES "^libOstrelPki 1 ${pki_runtime} ")
  message(FATAL_ERROR "shlibs of ${pki_runtime}: ${last_output}")
endif()
run(${DPKG_DEB} --info ${deb_pki_runtime} triggers)
if(NOT last_output MATCHES "^activate-noawait ldconfig\n?$")
  message(FATAL_ERROR "triggers of ${pki_runtime}: ${last_output}")
endif()

# The runtime package says which package provides the SONAME, for dpkg-shlibdeps of
# packages built against it.
run(${DPKG_DEB} --info ${deb_runtime} shlibs)
if(NOT last_output MATCHES "^libCommonDll9 ${SOVERSION} ${runtime} ")
  message(FATAL_ERROR "shlibs of ${runtime}: ${last_output}")
endif()

# Who holds what: the SONAME file in the runtime package, the link and the files for
# building in the development package, the executable and its manual page in the tool's.
set(lib_re "/usr/lib/([^/]+/)?libCommonDll9")
foreach(expect
    "runtime;${lib_re}\\.so\\.${SOVERSION}$"
    "dev;${lib_re}\\.so$" "dev;/usr/include/OstrelSDK/Common\\.h$"
    "dev;/usr/include/OstrelSDK/Common/Revocation\\.h$"
    "dev;/cmake/CommonDll9/CommonDll9Config\\.cmake$"
    "dev;/cmake/CommonDll9/CommonDll9ConfigVersion\\.cmake$"
    "dev;/pkgconfig/CommonDll9\\.pc$"
    "tool;^/usr/bin/ostrel$" "tool;^/usr/share/man/man1/ostrel\\.1\\.gz$"
    "tool;^/usr/share/locale/zh_CN/LC_MESSAGES/ostrel\\.mo$"
    "runtime;^/usr/share/doc/${runtime}/copyright$"
    "runtime;^/usr/share/doc/${runtime}/changelog\\.Debian\\.gz$"
    "dev;^/usr/share/doc/${dev}/copyright$" "dev;^/usr/share/doc/${dev}/changelog\\.Debian\\.gz$"
    "tool;^/usr/share/doc/${tool}/copyright$" "tool;^/usr/share/doc/${tool}/changelog\\.Debian\\.gz$"
    "pki_runtime;/usr/lib/([^/]+/)?libOstrelPki\\.so\\.1$" "pki_dev;/usr/lib/([^/]+/)?libOstrelPki\\.so$"
    "pki_dev;/usr/include/OstrelSDK/Pki\\.h$" "pki_dev;/usr/include/OstrelSDK/Pki/Verifier\\.h$"
    "pki_dev;/usr/include/OstrelSDK/Pki/ProblemCode\\.h$"
    "pki_dev;/cmake/OstrelSDK/OstrelSDKConfig\\.cmake$" "pki_dev;/pkgconfig/ostrel-pki\\.pc$"
    "pki_runtime;^/usr/share/doc/${pki_runtime}/copyright$"
    "pki_dev;^/usr/share/doc/${pki_dev}/copyright$")
  list(GET expect 0 package)
  list(GET expect 1 regex)
  set(found "")
  foreach(path IN LISTS files_${package})
    if(path MATCHES "${regex}")
      set(found ${path})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${${package}} has no file matching ${regex}: ${files_${package}}")
  endif()
endforeach()
foreach(path IN LISTS files_runtime)
  if(NOT path MATCHES "${lib_re}\\.so\\.${SOVERSION}(\\.[0-9.]+)?$" AND
     NOT path MATCHES "^/usr/share/(doc|lintian/overrides)/${runtime}(/|$)")
    message(FATAL_ERROR "${runtime} holds ${path}, which is no run-time file")
  endif()
endforeach()

# dpkg runs ldconfig through the runtime package's trigger; no maintainer script calls it.
run(${DPKG_DEB} --info ${deb_runtime} triggers)
if(NOT last_output MATCHES "^activate-noawait ldconfig\n?$")
  message(FATAL_ERROR "triggers of ${runtime}: ${last_output}")
endif()
foreach(package runtime dev tool pki_runtime pki_dev)
  foreach(script preinst postinst prerm postrm)
    execute_process(COMMAND ${DPKG_DEB} --info ${deb_${package}} ${script}
                    RESULT_VARIABLE absent OUTPUT_QUIET ERROR_QUIET)
    if(NOT absent)
      message(FATAL_ERROR "${${package}} has a ${script} script")
    endif()
  endforeach()
endforeach()
# Each package's copyright names the licence that the repository's LICENSE holds.
file(READ ${root}/usr/share/doc/${tool}/copyright copyright)
file(READ ${SOURCE_DIR}/LICENSE license)
if(NOT copyright MATCHES "\nLicense: Apache-2\\.0\n" OR NOT license MATCHES "Apache License")
  message(FATAL_ERROR "the copyright file or LICENSE does not name the Apache License 2.0")
endif()

if(LINTIAN)
  run(${LINTIAN} --fail-on error,warning --tag-display-limit 0 ${deb_runtime} ${deb_dev}
      ${deb_tool} ${deb_pki_runtime} ${deb_pki_dev})
  message(STATUS "lintian: no error, no warning\n${last_output}")
else()
  message(WARNING "lintian not found: the packages were not linted")
endif()

# The consumer, built against the unpacked root.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package -B ${WORK_DIR}/consumer -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${root}/usr -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
    -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "find_package against the unpacked packages: ${last_output}")

find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${root}/*/CommonDll9.pc)
get_filename_component(pc_dir ${pc_files} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs CommonDll9)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} -std=c++17 ${extra} ${SOURCE_DIR}/tests/package/consumer.cc ${flags}
    -o ${WORK_DIR}/consumer-pc)
run(${PKG_CONFIG} --variable=libdir CommonDll9)
string(STRIP "${last_output}" libdir)
file(REAL_PATH ${root} real_root)
file(REAL_PATH ${libdir} real_libdir)
string(FIND "${real_libdir}" "${real_root}/usr/" at)
if(NOT at EQUAL 0)
  message(FATAL_ERROR "pkg-config libdir ${libdir} is outside the unpacked root")
endif()
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/consumer-pc)
unset(ENV{LD_LIBRARY_PATH})
message(STATUS "pkg-config against the unpacked packages: ${last_output}")

# The unpacked tool, with LD_LIBRARY_PATH unset: its $ORIGIN run path finds the library.
check_tool(${root}/usr ${SOURCE_DIR})
# The SDK's examples against the unpacked PKI packages.
check_sdk_examples(${root}/usr ${root}/usr/bin/ostrel)

# The archive: the whole install tree under one folder, usable where it is unpacked.
file(GLOB archive ${WORK_DIR}/out/*.tar.gz)
if(NOT archive)
  message(FATAL_ERROR "no .tar.gz made")
endif()
file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${WORK_DIR}/archive)
file(GLOB tree ${WORK_DIR}/archive/*)
foreach(rel bin/ostrel include/OstrelSDK/Common.h include/OstrelSDK/Pki.h share/man/man1/ostrel.1.gz
            share/locale/zh_CN/LC_MESSAGES/ostrel.mo share/doc/ostrel/copyright)
  if(NOT EXISTS ${tree}/${rel})
    message(FATAL_ERROR "the archive lacks ${rel}")
  endif()
endforeach()
file(GLOB_RECURSE config ${tree}/*/CommonDll9Config.cmake)
if(NOT config)
  message(FATAL_ERROR "the archive lacks the CMake package")
endif()
run_clean(0 ${tree}/bin/ostrel --help)
message(STATUS "the unpacked packages and archive work")
