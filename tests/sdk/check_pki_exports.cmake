# Checks the dynamic symbol table of libOstrelPki.so: the public classes (their members,
# vtables and type information) are there; nothing of the engine (namespace ostrel, the
# library's internal helpers) nor of libcrypto is.
# Usage: cmake -DLIBRARY=<path> -P check_pki_exports.cmake

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

set(expected
  "OstrelSDK::Pki::Certificate::FromFile("
  "OstrelSDK::Pki::Certificate::BundleFromMemory("
  "OstrelSDK::Pki::Crl::FromFile("
  "OstrelSDK::Pki::CrlIndex::Build("
  "OstrelSDK::Pki::CrlIndex::Find("
  "OstrelSDK::Pki::FindSerial("
  "OstrelSDK::Pki::NormaliseSerial("
  "OstrelSDK::Pki::Verifier::Verify("
  "OstrelSDK::Pki::VerifyOptions::AddCrl("
  "OstrelSDK::Pki::Verdict::Problems() const"
  "OstrelSDK::Pki::Problem::Code() const"
  "OstrelSDK::Pki::PkiException::Utf8Text() const"
  "typeinfo for OstrelSDK::Pki::PkiException"
  "typeinfo for OstrelSDK::Pki::Certificate"
  "vtable for OstrelSDK::Pki::Crl")
foreach(symbol IN LISTS expected)
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${LIBRARY} does not export ${symbol}")
  endif()
endforeach()

# Every defined dynamic symbol is the API's: the C++ runtime's template instances stay
# local too (the version script).
string(REPLACE "\n" ";" lines "${symbols}")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # The version node of the version script.
  if(line MATCHES "^[0-9a-f]+ A OSTRELPKI_[0-9]+$")
    continue()
  endif()
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  if(name MATCHES "OstrelSDK::Pki::" AND NOT name MATCHES "OstrelSDK::Pki::(internal|Access)")
    continue()
  endif()
  message(FATAL_ERROR "${LIBRARY} exports what is no API: ${line}")
endforeach()
message(STATUS "libOstrelPki exports its API only")
