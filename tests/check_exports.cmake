# Checks the dynamic symbol table of libCommonDll9.so: the public classes' members and
# static data and the sample exports are there; internal routines are not.
# Usage: cmake -DLIBRARY=<path> -P check_exports.cmake

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()

# Each entry is looked for as a substring of `nm -C` output.
set(expected
  "fnCommonDll()"
  " nCommonDll"
  "CCommonDll::CCommonDll()"
  "CCommonDll::operator=(CCommonDll const&)"
  "OstrelSDK::Common::ExceptionItem::AppendDetail("
  "OstrelSDK::Common::ExceptionItem::ExceptionItem(OstrelSDK::Common::ExceptionItem const&)"
  "OstrelSDK::Common::ExceptionItem::operator=(OstrelSDK::Common::ExceptionItem const&)"
  "OstrelSDK::Common::OstrelException::UNKNOWN"
  "OstrelSDK::Common::OstrelException::NULLPOINTER"
  "OstrelSDK::Common::OstrelException::CERTSTATUS"
  "OstrelSDK::Common::OstrelException::GetMessage"
  "OstrelSDK::Common::OstrelException::OstrelException(OstrelSDK::Common::OstrelException const&)"
  "OstrelSDK::Common::OstrelException::operator=(OstrelSDK::Common::OstrelException const&)"
  "OstrelSDK::Common::OstrelException::~OstrelException()"
  "typeinfo for OstrelSDK::Common::OstrelException"
  "vtable for OstrelSDK::Common::OstrelException"
  "OstrelSDK::Common::BaseCoding::Encode"
  "OstrelSDK::Common::BaseCoding::BaseCoding(OstrelSDK::Common::BaseCoding const&)"
  "OstrelSDK::Common::HexCoding::Decode("
  "OstrelSDK::Common::HexCoding::Encode"
  "OstrelSDK::Common::HexCoding::GetSeperator() const"
  "OstrelSDK::Common::HexCoding::operator=(OstrelSDK::Common::HexCoding const&)"
  "OstrelSDK::Common::Base64Coding::Decode("
  "OstrelSDK::Common::Base64Coding::GetMaxLineLen() const"
  "OstrelSDK::Common::Coding::HEX"
  "OstrelSDK::Common::Coding::BASE64"
  "OstrelSDK::Common::Coding::operator=(OstrelSDK::Common::Coding const&)"
  "typeinfo for OstrelSDK::Common::HexCoding"
  "typeinfo for OstrelSDK::Common::Base64Coding"
  "OstrelSDK::Common::BytesUtility::ReadFromFile("
  "OstrelSDK::Common::BytesUtility::Copy(unsigned char const*, int,"
  "OstrelSDK::Common::BytesUtility::operator=(OstrelSDK::Common::BytesUtility const&)"
  "OstrelSDK::Common::Date::DateCmp(OstrelSDK::Common::Date const&) const"
  "OstrelSDK::Common::Date::Now()"
  "OstrelSDK::Common::Date::GetDate(tm*)"
  "OstrelSDK::Common::Date::SetDate(long long)"
  "OstrelSDK::Common::Date::Date(OstrelSDK::Common::Date const&)"
  "OstrelSDK::Common::DN::ToString"
  "OstrelSDK::Common::DN::DN(OstrelSDK::Common::DN const&)"
  "typeinfo for OstrelSDK::Common::Progress"
  "OstrelSDK::Common::Progressable::Run(int)"
  "OstrelSDK::Common::Progressable::SetProgress(OstrelSDK::Common::Progress*)"
  "OstrelSDK::Common::ConsoleProgress::OnRun(int)"
  "OstrelSDK::Common::ConsoleProgress::SetDescription("
  "vtable for OstrelSDK::Common::ConsoleProgress"
  "OstrelSDK::Common::X509CRLEntry::IsRevoked() const"
  "OstrelSDK::Common::X509CRLEntry::REASONCODE_PRIVILEGE_WITH_DRAWN"
  "OstrelSDK::Common::X509CRLEntry::X509CRLEntry(OstrelSDK::Common::X509CRLEntry const&)"
  "OstrelSDK::Common::X509CRLEntries::PreAdjust("
  "typeinfo for OstrelSDK::Common::X509CRLEntries"
  "OstrelSDK::Common::SimpleX509CRLEntries::GetBegin() const"
  "OstrelSDK::Common::SortedX509CRLEntries::AddFinal()"
  "OstrelSDK::Common::SortedX509CRLEntries::Reserve(unsigned long)"
  "OstrelSDK::Common::MapX509CRLEntries::Find("
  "OstrelSDK::Common::MapX509CRLEntries::Reserve(unsigned long)"
  "OstrelSDK::Common::BufferedX509CRLEntries::SetBufferSize(int)"
  "OstrelSDK::Common::BufferedX509CRLEntries::BufferedX509CRLEntries(OstrelSDK::Common::BufferedX509CRLEntries const&)"
  "OstrelSDK::Common::X509Cert::ToString("
  "OstrelSDK::Common::X509Cert::checkValidity"
  "typeinfo for OstrelSDK::Common::X509Cert"
  "typeinfo for OstrelSDK::Common::X509Crl"
  "OstrelSDK::Common::KeyUsage::HasUsage(int) const"
  "OstrelSDK::Common::DistPoint::HasReason(int)"
  "OstrelSDK::Common::GeneralNames::GetNames"
  "OstrelSDK::Common::X509Extenstion::X509Extenstion("
)

set(missing "")
foreach(symbol IN LISTS expected)
  string(FIND "${symbols}" "${symbol}" at)
  if(at EQUAL -1)
    string(APPEND missing "\n  ${symbol}")
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported:${missing}")
endif()

foreach(hidden "ThrowIfNull" "NormaliseSerial" "::internal::")
  string(FIND "${symbols}" "${hidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "exported but internal: ${hidden}")
  endif()
endforeach()
message(STATUS "exports ok")
