// The tool's OpenSSL-backed modules on fuzzed certificate and CRL bytes: decoding fails
// cleanly or gives something every getter and the rendering can show.

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "fuzz_util.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::SortedX509CRLEntries;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  try {
    for (const ostrel::OpenSslCert& cert : ostrel::DecodeCertificates(bytes)) {
      FUZZ_CHECK(!cert.ToString("\n").empty());
      cert.GetExtensions();
      cert.GetSignatureAlgorithm();
      cert.GetEncoded();
      try {
        cert.checkValidity();
      } catch (const OstrelException& e) {
        FUZZ_CHECK(e.GetException() == OstrelException::CERTEXPIRED);
      }
    }
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CERTFORMAT);
  }
  try {
    const ostrel::OpenSslCrl crl(bytes);
    SortedX509CRLEntries store;
    crl.GetEntries(store);
    crl.GetIssuer().ToString();
    crl.GetThisUpdate().ToString();
    crl.GetNextUpdate().ToString();
    crl.GetExtensions();
    crl.GetEncodedText();
    for (auto it = store.GetBegin(); it != store.GetEnd(); ++it) {
      FUZZ_CHECK(store.Find(it->serialNumber).serialNumber == it->serialNumber);
    }
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CRLFORMAT);
  }
  return 0;
}
