# Installs the build into a temporary prefix, then builds and runs the consumer against it
# twice, through find_package and through pkg-config, and runs the installed ostrel with a
# clean environment, there and again after the whole prefix has been moved elsewhere; and
# builds the SDK's examples against the install (find_package(OstrelSDK) and pkg-config
# ostrel-pki) and checks that they print what the installed tool prints.
# Variables: SOURCE_DIR, BUILD_DIR, WORK_DIR, CXX, CXX_FLAGS, GENERATOR, TOOL (ON when
# ostrel is built).

include(${CMAKE_CURRENT_LIST_DIR}/package_test_util.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/sdk_examples.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# find_package(CommonDll9 CONFIG)
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/package -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
message(STATUS "find_package: ${last_output}")

# pkg-config CommonDll9
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_files ${prefix}/*/CommonDll9.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --cflags --libs CommonDll9)
string(STRIP "${last_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
separate_arguments(extra UNIX_COMMAND "${CXX_FLAGS}")
run(${CXX} -std=c++17 ${extra} ${SOURCE_DIR}/tests/package/consumer.cc ${flags}
    -o ${WORK_DIR}/consumer-pc)
run(${PKG_CONFIG} --variable=libdir CommonDll9)
string(STRIP "${last_output}" libdir)
set(ENV{LD_LIBRARY_PATH} ${libdir})
run(${WORK_DIR}/consumer-pc)
message(STATUS "pkg-config: ${last_output}")
unset(ENV{LD_LIBRARY_PATH})

# The installed tool finds the installed library by itself, wherever the tree is.
if(TOOL)
  check_tool(${prefix} ${SOURCE_DIR})
  check_sdk_examples(${prefix} ${prefix}/bin/ostrel)
  set(moved ${WORK_DIR}/moved/somewhere/else)
  file(MAKE_DIRECTORY ${WORK_DIR}/moved/somewhere)
  file(RENAME ${prefix} ${moved})
  run_clean(0 ${moved}/bin/ostrel --help)
  message(STATUS "installed ostrel runs from a clean environment, also after a move")
endif()
