# Helpers of the package tests (included by run_package_test.cmake and run_deb_test.cmake).

cmake_policy(VERSION 3.25)

# run(<command>...): runs the command, fails the test unless it exits 0; its standard
# output is left in last_output.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " cmd "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${cmd}\n${out}\n${err}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# run_clean(<allowed statuses> <executable> <args>...): runs an installed executable as a
# user's fresh shell would, with nothing but PATH in the environment (no LD_LIBRARY_PATH),
# and fails unless its exit status is one of the allowed ones (a ;-list). It also fails
# when the dynamic loader takes libCommonDll9 from anywhere but the executable's own
# install tree (../ from its bin/), so a library of the build tree or the system cannot
# make the test pass. Standard output is left in last_output.
function(run_clean allowed exe)
  get_filename_component(bin_dir ${exe} DIRECTORY)
  get_filename_component(tree ${bin_dir} DIRECTORY)
  execute_process(COMMAND env -i PATH=/usr/bin:/bin LD_DEBUG=libs ${exe} ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " cmd "${exe} ${ARGN}")
  if(NOT rc IN_LIST allowed)
    message(FATAL_ERROR "exit status ${rc} (expected ${allowed}): env -i ${cmd}\n${out}\n${err}")
  endif()
  # glibc's loader reports each library it opens as "calling init: PATH".
  string(REGEX MATCH "calling init: ([^\n]*libCommonDll9\\.so[^\n]*)" found "${err}")
  if(NOT found)
    message(FATAL_ERROR "libCommonDll9 was not loaded by: env -i ${cmd}\n${err}")
  endif()
  file(REAL_PATH "${CMAKE_MATCH_1}" loaded)
  file(REAL_PATH "${tree}" tree)
  string(FIND "${loaded}" "${tree}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "env -i ${cmd} loaded ${loaded}, not the library under ${tree}")
  endif()
  set(last_output "${out}" PARENT_SCOPE)
endfunction()

# check_run_path(<executable>): the run path is relative to the executable ($ORIGIN), so
# the tree works wherever it is put; an absolute entry (the build tree) is a fault.
function(check_run_path exe)
  find_program(READELF readelf)
  if(NOT READELF)
    return()
  endif()
  run(${READELF} -d ${exe})
  string(REGEX MATCH "\\(R(UN)?PATH\\)[^\n]*\\[([^]]*)\\]" found "${last_output}")
  if(NOT found)
    message(FATAL_ERROR "${exe} has no run path")
  endif()
  string(REPLACE ":" ";" entries "${CMAKE_MATCH_2}")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^\\$ORIGIN(/|$)")
      message(FATAL_ERROR "${exe}: run path entry ${entry} is not relative to $ORIGIN")
    endif()
  endforeach()
endfunction()

# check_tool(<tree> <source dir>): the tool of an install tree (tree/bin/ostrel) runs from
# a clean environment: --help, --version when the help names it, and verify on the sample
# PKI, whose answer may be 0 or 1 (some sample certificates are revoked or expired) but
# never a usage or input error (2) nor a failure to start.
function(check_tool tree source_dir)
  set(ostrel ${tree}/bin/ostrel)
  check_run_path(${ostrel})
  run_clean(0 ${ostrel} --help)
  set(help "${last_output}")
  if(help MATCHES "--version([^a-z0-9-]|$)")
    run_clean(0 ${ostrel} --version)
    if(NOT last_output MATCHES "[0-9]")
      message(FATAL_ERROR "ostrel --version printed no version:\n${last_output}")
    endif()
    message(STATUS "ostrel --version: ${last_output}")
  endif()

  file(GLOB pems ${source_dir}/examples/pki/*.pem)
  file(GLOB crls ${source_dir}/examples/pki/*.crl)
  set(certs "")
  foreach(pem IN LISTS pems)
    file(READ ${pem} text)
    if(text MATCHES "BEGIN CERTIFICATE")
      list(APPEND certs ${pem})
    endif()
  endforeach()
  if(NOT certs OR NOT crls)
    message(FATAL_ERROR "no sample certificates or CRLs in ${source_dir}/examples/pki")
  endif()
  execute_process(COMMAND ${ostrel} verify --help OUTPUT_VARIABLE verify_help ERROR_QUIET)
  set(args verify)
  foreach(crl IN LISTS crls)
    list(APPEND args --crl ${crl})
  endforeach()
  if(verify_help MATCHES "--ca([^a-z0-9-]|$)")
    foreach(cert IN LISTS certs)
      list(APPEND args --ca ${cert})
    endforeach()
  endif()
  run_clean("0;1" ${ostrel} ${args} ${certs})
  message(STATUS "ostrel verify on the sample:\n${last_output}")

  # The catalog installed with the tool, found from where the tool is.
  if(NOT EXISTS ${tree}/share/locale/zh_CN/LC_MESSAGES/ostrel.mo)
    message(FATAL_ERROR "${tree} has no zh_CN catalog")
  endif()
  execute_process(COMMAND env -i PATH=/usr/bin:/bin LANG=zh_CN.UTF-8 ${ostrel} frobnicate
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 2 OR NOT err MATCHES "未知命令 'frobnicate'")
    message(FATAL_ERROR "${ostrel} under LANG=zh_CN.UTF-8 (exit ${rc}) did not read its "
                        "catalog (is the zh_CN.UTF-8 locale generated?):\n${err}")
  endif()
endfunction()
