# check_sdk_examples(<prefix> <tool>): builds examples/sdk against the OstrelSDK installed
# under prefix, through find_package(OstrelSDK COMPONENTS Common Pki) and through
# pkg-config ostrel-pki, runs each build's programs on the sample PKI and checks that they
# print what the tool prints for the same inputs, with the same exit status.
# Needs SOURCE_DIR, WORK_DIR, GENERATOR, CXX, CXX_FLAGS, and run() of
# package_test_util.cmake.

function(check_sdk_examples prefix tool)
  set(out ${WORK_DIR}/sdk-examples)
  file(REMOVE_RECURSE ${out})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/examples/sdk -B ${out}/cmake -G ${GENERATOR}
      -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
      -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
  run(${CMAKE_COMMAND} --build ${out}/cmake)

  find_program(PKG_CONFIG pkg-config REQUIRED)
  file(GLOB_RECURSE pc_files ${prefix}/*/ostrel-pki.pc)
  list(GET pc_files 0 pc_file)
  get_filename_component(pc_dir ${pc_file} DIRECTORY)
  set(ENV{PKG_CONFIG_PATH} ${pc_dir})
  run(${PKG_CONFIG} --cflags --libs ostrel-pki)
  string(STRIP "${last_output}" flags)
  if(flags MATCHES "-std=")
    message(FATAL_ERROR "pkg-config ostrel-pki forces a language standard: ${flags}")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
  file(MAKE_DIRECTORY ${out}/pc)
  # One with C++20, which the flags must leave standing.
  foreach(example verify_chain inspect_certificate crl_index_lookup)
    set(std -std=c++17)
    if(example STREQUAL "inspect_certificate")
      set(std -std=c++20)
    endif()
    run(${CXX} ${std} ${extra} ${SOURCE_DIR}/examples/sdk/${example}.cc ${flags}
        -o ${out}/pc/${example})
  endforeach()
  run(${PKG_CONFIG} --variable=libdir ostrel-pki)
  string(STRIP "${last_output}" libdir)
  unset(ENV{PKG_CONFIG_PATH})

  set(pki ${SOURCE_DIR}/examples/pki)
  set(ENV{TZ} UTC)
  # Each case: the example's arguments, then the tool's.
  set(verify_args --ca examples/pki/root.pem --untrusted examples/pki/intermediate.pem
      --crl examples/pki/root.crl --crl examples/pki/intermediate.crl examples/pki/valid.pem
      examples/pki/revoked.pem examples/pki/on-hold.pem examples/pki/expired.pem)
  set(serials 0x1001 1002 1000 00:10:01)
  execute_process(COMMAND ${tool} crl index -o ${out}/tool.idx --ca examples/pki/root.pem
                          --untrusted examples/pki/intermediate.pem examples/pki/intermediate.crl
    WORKING_DIRECTORY ${SOURCE_DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "ostrel crl index failed (${rc})")
  endif()
  foreach(build cmake pc)
    if(build STREQUAL "pc")
      set(ENV{LD_LIBRARY_PATH} ${libdir})
    endif()
    foreach(case verify inspect index)
      if(case STREQUAL "verify")
        set(example ${out}/${build}/verify_chain ${verify_args})
        set(reference ${tool} verify ${verify_args})
      elseif(case STREQUAL "inspect")
        set(example ${out}/${build}/inspect_certificate examples/pki/valid.pem examples/pki/root.pem)
        set(reference ${tool} cert show examples/pki/valid.pem examples/pki/root.pem)
      else()
        set(example ${out}/${build}/crl_index_lookup examples/pki/intermediate.crl
            examples/pki/intermediate.pem ${out}/example.idx ${serials})
        set(reference ${tool} crl check --crl-index ${out}/tool.idx ${serials})
      endif()
      execute_process(COMMAND ${example} WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE example_rc OUTPUT_VARIABLE example_out ERROR_VARIABLE example_err)
      execute_process(COMMAND ${reference} WORKING_DIRECTORY ${SOURCE_DIR}
        RESULT_VARIABLE reference_rc OUTPUT_VARIABLE reference_out ERROR_VARIABLE reference_err)
      if(case STREQUAL "inspect")
        # The example names the extensions and leaves their values and the validity
        # line (which depends on the day it runs) to cert show.
        string(REGEX REPLACE "\nValidity: [^\n]*" "" reference_out "${reference_out}")
        string(REGEX REPLACE "\n    [^\n]*" "" reference_out "${reference_out}")
      endif()
      if(NOT example_rc STREQUAL reference_rc OR NOT example_out STREQUAL reference_out)
        message(FATAL_ERROR "${case} (${build}): the example (exit ${example_rc}) and ostrel "
                            "(exit ${reference_rc}) differ\n--- example:\n${example_out}"
                            "${example_err}\n--- ostrel:\n${reference_out}${reference_err}")
      endif()
      if(reference_out STREQUAL "")
        message(FATAL_ERROR "${case}: ostrel printed nothing\n${reference_err}")
      endif()
    endforeach()
    unset(ENV{LD_LIBRARY_PATH})
  endforeach()
  unset(ENV{TZ})
  message(STATUS "the SDK examples, built with CMake and pkg-config, print what ostrel prints")
endfunction()
