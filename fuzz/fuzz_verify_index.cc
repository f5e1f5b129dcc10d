// The verifier on fuzzed index files, given to it as verify --crl-index gives them. Each
// input is read as an index twice, as it is and with its checksum made to fit (so that
// the header's values reach the verifier); one that opens is the only source of the
// sample PKI leaves' revocation status (their issuer's own CRL left out, the root's CRL
// given for the intermediate). Whatever the header and tables hold, the verifier must
// neither crash nor leak (the sanitizers watch), and a leaf the index lists as revoked
// is never OK.

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/crl_index_file.h"
#include "crlindex/index_format.h"
#include "fuzz_util.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "pki/path_verifier.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::crlindex::CrlIndexFile;
using OstrelSDK::Common::OstrelException;
namespace format = ostrel::crlindex::format;

std::vector<unsigned char> ReadSample(const std::string& name) {
  std::ifstream in(std::string(OSTREL_SAMPLES) + "/" + name, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>());
}

// The sample PKI, read once.
struct Sample {
  std::vector<OpenSslCert> root = ostrel::DecodeCertificates(ReadSample("root.pem"));
  std::vector<OpenSslCert> intermediate =
      ostrel::DecodeCertificates(ReadSample("intermediate.pem"));
  OpenSslCrl root_crl{ReadSample("root.crl")};
  std::vector<OpenSslCert> leaves = [] {
    std::vector<OpenSslCert> certs;
    for (const char* name : {"valid.pem", "revoked.pem", "on-hold.pem"}) {
      certs.push_back(ostrel::DecodeCertificates(ReadSample(name)).front());
    }
    return certs;
  }();
};

const Sample& Pki() {
  static const Sample* const sample = new Sample();
  return *sample;
}

// After the sample's CRLs were issued, before the leaves expire.
constexpr std::time_t kAt = 1798761600;  // 2027-01-01T00:00:00Z

void Exercise(const unsigned char* data, std::size_t size) {
  const Sample& pki = Pki();
  std::shared_ptr<CrlIndexFile> index;
  try {
    index = std::make_shared<CrlIndexFile>(data, size, "fuzz.idx");
  } catch (const OstrelException&) {
    return;  // not an index: verify refuses it before the verifier sees it
  }
  ostrel::pki::VerifyParams params;
  params.anchors = pki.root;
  params.untrusted = pki.intermediate;
  params.crls.push_back({"root.crl", pki.root_crl});
  params.crl_indexes.push_back({"fuzz.idx", index});
  params.time = kAt;
  try {
    ostrel::pki::PathVerifier verifier(std::move(params));
    for (const OpenSslCert& leaf : pki.leaves) {
      const ostrel::pki::Result result = verifier.Verify(leaf);
      if (result.verdict != ostrel::pki::Verdict::kOk) continue;
      // OK: the index answered for the leaf, so it does not list it, unless as taken off.
      bool listed = false;
      const std::string serial = leaf.GetSerialNumber(1);
      for (std::size_t s = 0; s < index->SectionCount(); ++s) {
        if (!index->SectionIssuer(s).empty()) continue;
        try {
          const OstrelSDK::Common::X509CRLEntry entry = index->Section(s).Find(serial);
          listed = listed || entry.IsRevoked();
        } catch (const OstrelException&) {
          listed = true;  // an entry the section's flags deny: the index is not usable
        }
      }
      FUZZ_CHECK(!listed);
    }
  } catch (const OstrelException&) {
    // A header that cannot stand for a CRL: verify's input error.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An aligned copy, as a mapping of the file would be.
  std::vector<std::uint64_t> words(size / 8 + 1);
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  if (size != 0) std::memcpy(bytes, data, size);
  Exercise(bytes, size);
  if (size >= format::kHeaderSize) {
    const std::uint32_t sum = format::FileChecksum(bytes, size);
    std::memcpy(bytes + format::kChecksumAt, &sum, sizeof sum);
    Exercise(bytes, size);
  }
  return 0;
}
