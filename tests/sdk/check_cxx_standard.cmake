# Every public header of both libraries, compiled alone: with -std=c++14 its first error
# is its own check, saying that C++17 is needed; with -std=c++17 it compiles.
# Usage: cmake -DCXX=<compiler> -DINCLUDES=<dir;dir...> -P check_cxx_standard.cmake

set(headers)
foreach(dir IN LISTS INCLUDES)
  file(GLOB_RECURSE found ${dir}/OstrelSDK/*.h)
  list(APPEND headers ${found})
endforeach()
list(LENGTH headers count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} public headers found under ${INCLUDES}")
endif()
set(include_flags)
foreach(dir IN LISTS INCLUDES)
  list(APPEND include_flags -I${dir})
endforeach()
foreach(header IN LISTS headers)
  execute_process(COMMAND ${CXX} -std=c++14 -fsyntax-only -Wfatal-errors ${include_flags}
                          -x c++ ${header}
    RESULT_VARIABLE rc ERROR_VARIABLE errors OUTPUT_QUIET)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${header} compiles with -std=c++14")
  endif()
  # The first error is the header's own check, before anything it includes.
  get_filename_component(name ${header} NAME)
  string(REPLACE "." "\\." name "${name}")
  if(NOT errors MATCHES "/${name}:[0-9]+:[0-9]+: (fatal )?error: #error \"?OstrelSDK needs C\\+\\+17")
    message(FATAL_ERROR "${header} with -std=c++14 does not first say that C++17 is needed:\n${errors}")
  endif()
  execute_process(COMMAND ${CXX} -std=c++17 -fsyntax-only ${include_flags} -x c++ ${header}
    RESULT_VARIABLE rc ERROR_VARIABLE errors OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${header} does not compile alone with -std=c++17:\n${errors}")
  endif()
endforeach()
message(STATUS "${count} headers: C++14 refused with the message, C++17 compiles")
