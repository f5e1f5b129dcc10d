# Checks that the tool links neither libcurl nor libssl: they are loaded when a fetch or
# connect first needs them, so that the other commands start without them and the
# libraries they bring.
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
  if(entry MATCHES "libcurl|libssl")
    message(FATAL_ERROR "${TOOL} links what it should load when needed: ${entry}")
  endif()
endforeach()
