# Checks that the tool does not link libcurl: it is loaded when a fetch first needs it,
# so that the commands that fetch nothing start without it and the libraries it brings.
# Usage: cmake -DTOOL=<path> -P check_needed.cmake

find_program(READELF readelf REQUIRED)
execute_process(COMMAND ${READELF} -d ${TOOL} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf failed on ${TOOL}")
endif()
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dynamic}")
if(NOT needed)
  message(FATAL_ERROR "no NEEDED entry read from ${TOOL}")
endif()
foreach(entry IN LISTS needed)
  if(entry MATCHES "libcurl")
    message(FATAL_ERROR "${TOOL} links libcurl: ${entry}")
  endif()
endforeach()
