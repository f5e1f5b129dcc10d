# The ABI of libOstrelPki against the baseline dump committed in sdk/abi/ (abidiff, from
# Debian's abigail-tools), counting only exported interfaces and types of the public
# headers. The baseline is kept as a .tar.xz of the abidw dump.
#
# MODE=check: the built library must show no ABI change from the baseline. A compatible
# change (a new function) needs a new baseline; an incompatible one (a class's size or
# layout, a symbol removed) a new baseline and a new SONAME together.
# MODE=member: in a scratch copy of the SDK's sources, a data member is added to a public
# class (Certificate) and the library is compiled again from that copy, with the build's
# own compile commands; abidiff must flag the change, naming the member.
# MODE=update: writes the baseline from the built library.
#
# Variables: MODE, LIBRARY, BASELINE, SOURCE_DIR, BUILD_DIR, WORK_DIR, CXX, LINK_LIBRARIES
# (for MODE=member: the archives and libraries the SDK links, in order, |-separated).

string(REPLACE "|" ";" LINK_LIBRARIES "${LINK_LIBRARIES}")
find_program(ABIDW abidw REQUIRED)
find_program(ABIDIFF abidiff REQUIRED)
set(headers --hd2 ${SOURCE_DIR}/sdk/include)
get_filename_component(dump_name ${BASELINE} NAME)
string(REGEX REPLACE "\\.tar\\.xz$" "" dump_name "${dump_name}")
set(scratch_dir ${BUILD_DIR}/abi-${MODE})

function(dump library out)
  file(REMOVE_RECURSE ${scratch_dir}/dump)
  file(MAKE_DIRECTORY ${scratch_dir}/dump)
  execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --short-locs
                          --drop-private-types --no-elf-needed --exported-interfaces-only
                          --headers-dir ${SOURCE_DIR}/sdk/include
                          --out-file ${scratch_dir}/dump/${dump_name} ${library}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "abidw ${library} failed (${rc}): ${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cJf ${out} --mtime=1970-01-01
                          --format=gnutar ${dump_name}
    WORKING_DIRECTORY ${scratch_dir}/dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot write ${out}")
  endif()
endfunction()

# abidiff's status: bit 4 an ABI change, bit 8 an incompatible one.
function(compare library out_rc out_text)
  file(REMOVE_RECURSE ${scratch_dir}/baseline)
  file(ARCHIVE_EXTRACT INPUT ${BASELINE} DESTINATION ${scratch_dir}/baseline)
  file(GLOB_RECURSE unpacked ${scratch_dir}/baseline/*${dump_name})
  execute_process(COMMAND ${ABIDIFF} --exported-interfaces-only ${headers} ${unpacked} ${library}
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(rc EQUAL 1 OR rc EQUAL 2 OR rc EQUAL 3)
    message(FATAL_ERROR "abidiff could not compare (${rc}): ${err}${text}")
  endif()
  set(${out_rc} ${rc} PARENT_SCOPE)
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "update")
  dump(${LIBRARY} ${BASELINE})
  message(STATUS "wrote ${BASELINE}")
  return()
endif()

set(update_hint "cmake -DMODE=update -DLIBRARY=${LIBRARY} -DBASELINE=${BASELINE} -DSOURCE_DIR=${SOURCE_DIR} -DBUILD_DIR=${BUILD_DIR} -P ${CMAKE_CURRENT_LIST_FILE}")

if(MODE STREQUAL "check")
  compare(${LIBRARY} rc text)
  if(rc GREATER_EQUAL 8)
    message(FATAL_ERROR "libOstrelPki breaks its ABI against ${BASELINE}: raise OSTREL_PKI_SOVERSION "
                        "(sdk/CMakeLists.txt) and the Debian package name, then write the baseline "
                        "again:\n  ${update_hint}\n${text}")
  elseif(NOT rc EQUAL 0)
    message(FATAL_ERROR "libOstrelPki's ABI changed from ${BASELINE}: if the change is "
                        "compatible (added functions), write the baseline again:\n  "
                        "${update_hint}\nif not (a class's size or layout changed), also raise "
                        "the SONAME.\n${text}")
  endif()
  message(STATUS "libOstrelPki's ABI is the baseline's")
  return()
endif()

if(NOT MODE STREQUAL "member")
  message(FATAL_ERROR "MODE must be check, member or update")
endif()

# The scratch copy, a data member added after Certificate's pimpl pointer.
file(REMOVE_RECURSE ${WORK_DIR})
file(COPY ${SOURCE_DIR}/sdk/include ${SOURCE_DIR}/sdk/src DESTINATION ${WORK_DIR}/sdk)
set(header ${WORK_DIR}/sdk/include/OstrelSDK/Pki/Certificate.h)
file(READ ${header} text)
string(FIND "${text}" "class OSTREL_PKI_API Certificate final" class_at)
string(SUBSTRING "${text}" ${class_at} -1 rest)
string(FIND "${rest}" "  std::shared_ptr<const Impl> impl_;\n" member_at)
if(class_at EQUAL -1 OR member_at EQUAL -1)
  message(FATAL_ERROR "Certificate's pimpl pointer not found in ${header}")
endif()
math(EXPR member_at "${class_at} + ${member_at}")
string(SUBSTRING "${text}" 0 ${member_at} before)
string(SUBSTRING "${text}" ${member_at} -1 after)
file(WRITE ${header} "${before}  int added_member_ = 0;\n${after}")

# Each SDK source compiled as the build compiles it, from the copy.
file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
set(objects)
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(NOT file MATCHES "/sdk/src/[a-z_]+\\.cc$")
    continue()
  endif()
  string(JSON command GET "${commands}" ${i} command)
  string(JSON directory GET "${commands}" ${i} directory)
  get_filename_component(name ${file} NAME_WE)
  separate_arguments(args UNIX_COMMAND "${command}")
  set(scratch_args)
  set(skip_next OFF)
  foreach(arg IN LISTS args)
    if(skip_next)
      set(skip_next OFF)
      continue()
    endif()
    if(arg STREQUAL "-o" OR arg STREQUAL "-MF" OR arg STREQUAL "-MT")
      set(skip_next ON)
      continue()
    endif()
    if(arg STREQUAL "-MD" OR arg STREQUAL "-c" OR arg STREQUAL file)
      continue()
    endif()
    string(REPLACE "${SOURCE_DIR}/sdk/" "${WORK_DIR}/sdk/" arg "${arg}")
    list(APPEND scratch_args "${arg}")
  endforeach()
  set(src ${WORK_DIR}/sdk/src/${name}.cc)
  set(obj ${WORK_DIR}/${name}.o)
  execute_process(COMMAND ${scratch_args} -c ${src} -o ${obj} WORKING_DIRECTORY ${directory}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "compiling the scratch ${name}.cc failed: ${err}")
  endif()
  list(APPEND objects ${obj})
endforeach()
list(LENGTH objects made)
if(made LESS 5)
  message(FATAL_ERROR "only ${made} SDK sources found in ${BUILD_DIR}/compile_commands.json")
endif()
set(scratch ${WORK_DIR}/libOstrelPki.so.1)
execute_process(COMMAND ${CXX} -shared -Wl,-soname,libOstrelPki.so.1 -o ${scratch} ${objects}
                        -Wl,--exclude-libs,ALL
                        -Wl,--version-script=${WORK_DIR}/sdk/src/exports.map
                        -Wl,--start-group ${LINK_LIBRARIES}
                        -Wl,--end-group
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking the scratch library failed: ${err}")
endif()
compare(${scratch} rc text)
if(rc EQUAL 0 OR NOT text MATCHES "added_member_")
  message(FATAL_ERROR "abidiff did not flag the data member added to Certificate (${rc}):\n${text}")
endif()
message(STATUS "abidiff flags the added member (status ${rc}):\n${text}")
