// The tool's OpenSSL-backed modules on fuzzed certificate and CRL bytes: decoding fails
// cleanly or gives something every getter and the rendering can show; the entries read
// from the DER agree with their count and their stores; the PEM armour of the bytes,
// under each label and line layout, reads as the bytes themselves do; what the bytes are
// told to be (DescribeInput) never contradicts what reads them.

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "fuzz_util.h"
#include "openssl/input_kind.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/pem_armour.h"

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::SimpleX509CRLEntries;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntries;

namespace {

// der as a PEM block: lines of width characters, CRLF or LF.
std::vector<unsigned char> Armour(const std::vector<unsigned char>& der, const std::string& label,
                                  std::size_t width, bool crlf) {
  const std::string body = OstrelSDK::Common::Coding::BASE64.Encode(der);
  std::string text = "-----BEGIN " + label + "-----\n";
  for (std::size_t at = 0; at < body.size(); at += width) {
    text += body.substr(at, width) + (crlf ? "\r\n" : "\n");
  }
  text += "-----END " + label + "-----\n";
  return std::vector<unsigned char>(text.begin(), text.end());
}

// True when the facts allow the kind: a part of it, or DER the description could not tell
// (BER and other forms libcrypto takes that the structure reader leaves alone).
bool Allows(const ostrel::InputFacts& facts, ostrel::InputKind kind) {
  return facts.Find(kind) != nullptr || (!facts.pem && facts.parts.size() == 1 &&
                                         facts.parts.front().kind == ostrel::InputKind::kOtherDer);
}

// The encoding of the certificate in bytes, or "" when it is refused (CERTFORMAT only).
std::vector<unsigned char> CertEncoding(const std::vector<unsigned char>& bytes) {
  try {
    return ostrel::OpenSslCert(bytes).GetEncoded();
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CERTFORMAT);
    return {};
  }
}

// The entries of the CRL in bytes as "serial date reason" lines, or "refused".
std::string CrlEntries(const std::vector<unsigned char>& bytes) {
  try {
    const ostrel::OpenSslCrl crl(bytes);
    SimpleX509CRLEntries store;
    crl.GetEntries(store);
    std::string text;
    for (auto it = store.GetBegin(); it != store.GetEnd(); ++it) {
      text += it->serialNumber + " " + it->revocationDate.ToString() + " " +
              std::to_string(it->reasonCode) + "\n";
    }
    return text;
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CRLFORMAT);
    return "refused";
  }
}

void CheckCrl(const std::vector<unsigned char>& bytes, const ostrel::InputFacts* facts) {
  try {
    const ostrel::OpenSslCrl crl(bytes);
    FUZZ_CHECK(facts == nullptr || Allows(*facts, ostrel::InputKind::kCrl));
    SortedX509CRLEntries store;
    crl.GetEntries(store);
    crl.GetIssuer().ToString();
    crl.GetIssuerText();
    crl.GetThisUpdate().ToString();
    crl.GetNextUpdate().ToString();
    FUZZ_CHECK(crl.HasNextUpdate() || crl.GetNextUpdate() == OstrelSDK::Common::Date());
    crl.GetExtensions();
    FUZZ_CHECK(!crl.VerifySignature(nullptr));
    long stored = 0;
    for (auto it = store.GetBegin(); it != store.GetEnd(); ++it, ++stored) {
      FUZZ_CHECK(store.Find(it->serialNumber).serialNumber == it->serialNumber);
    }
    FUZZ_CHECK(stored == crl.GetEntryCount());
    // By issuer: the same number of entries over all the stores, each finished once.
    std::vector<std::unique_ptr<SimpleX509CRLEntries>> stores;
    const ostrel::OpenSslCrl::EntryScan scan =
        crl.GetEntriesByIssuer([&](const std::string&) -> X509CRLEntries& {
          stores.push_back(std::make_unique<SimpleX509CRLEntries>());
          return *stores.back();
        });
    long by_issuer = 0;
    for (const auto& one : stores) by_issuer += std::distance(one->GetBegin(), one->GetEnd());
    FUZZ_CHECK(by_issuer == stored && scan.count == crl.GetEntryCount());
    // What it writes, it reads back the same; so does a copy taken over.
    const std::string pem = crl.GetEncodedText();
    FUZZ_CHECK(
        ostrel::OpenSslCrl(std::vector<unsigned char>(pem.begin(), pem.end())).GetEncoded() ==
        crl.GetEncoded());
    std::vector<unsigned char> copy = bytes;
    FUZZ_CHECK(ostrel::OpenSslCrl(std::move(copy)).GetEncoded() == crl.GetEncoded());
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CRLFORMAT);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> bytes(data, data + size);
  const ostrel::InputFacts facts = ostrel::DescribeInput(bytes);
  FUZZ_CHECK(facts.pem || facts.parts.size() == 1);
  try {
    const std::vector<ostrel::OpenSslCert> certs = ostrel::DecodeCertificates(bytes);
    FUZZ_CHECK(Allows(facts, ostrel::InputKind::kCertificate) ||
               Allows(facts, ostrel::InputKind::kPkcs7));
    for (const ostrel::OpenSslCert& cert : certs) {
      FUZZ_CHECK(!cert.ToString("\n").empty());
      cert.GetExtensions();
      cert.GetSignatureAlgorithm();
      cert.GetEncoded();
      cert.GetSubjectText();
      cert.GetIssuerText();
      try {
        cert.checkValidity();
      } catch (const OstrelException& e) {
        FUZZ_CHECK(e.GetException() == OstrelException::CERTEXPIRED);
      }
    }
  } catch (const OstrelException& e) {
    FUZZ_CHECK(e.GetException() == OstrelException::CERTFORMAT);
  }
  CheckCrl(bytes, &facts);

  // The rest of the input as a PEM block, the first byte choosing label and layout.
  if (size < 2) return 0;
  const std::vector<unsigned char> der(data + 1, data + size);
  if (ostrel::LooksLikePem(der)) return 0;
  static const char* const kLabels[] = {"CERTIFICATE", "X509 CERTIFICATE", "TRUSTED CERTIFICATE",
                                        "X509 CRL"};
  const std::string label = kLabels[data[0] % 4];
  const std::vector<unsigned char> pem =
      Armour(der, label, 1 + (data[0] >> 2) % 80, (data[0] & 0x80) != 0);
  if (label == "X509 CRL") {
    FUZZ_CHECK(CrlEntries(pem) == CrlEntries(der));
    CheckCrl(pem, nullptr);
  } else if (label == "TRUSTED CERTIFICATE") {
    CertEncoding(pem);  // trust settings may follow: read, not compared with the DER
  } else {
    FUZZ_CHECK(CertEncoding(pem) == CertEncoding(der));
  }
  return 0;
}
