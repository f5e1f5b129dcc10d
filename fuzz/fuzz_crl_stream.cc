// The CRL module against OpenSSL's own reading of the same fuzzed bytes
// (tests/tools/crl_reference.h): both accept or both refuse, and then give the same
// header, entries, certificate issuers and criticality facts; the PEM armour of the
// bytes reads as the bytes do, and so do both written to a file and read from it in
// small blocks. Any difference aborts.

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "crl_reference.h"
#include "fuzz_util.h"
#include "openssl/pem_armour.h"

namespace {

// A P-256 key made for this target, so that seeds signed with it reach the signature
// check with a signature that verifies.
constexpr char kKey[] =
    "-----BEGIN PRIVATE KEY-----\n"
    "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQg7Y0PfkvRHO7y17di\n"
    "DD+ifBbh1eHhHab5kW2kBJH0fnahRANCAASD4ZmAueNQIBp330BOvY13um1EQmZ/\n"
    "9DEv4PoE5sRNAPwjgGd3jAt4WmNEl74VAWjz92Svt8sClFFFcI4tF30b\n"
    "-----END PRIVATE KEY-----\n";

EVP_PKEY* Key() {
  static EVP_PKEY* key = [] {
    BIO* bio = BIO_new_mem_buf(kKey, -1);
    EVP_PKEY* read = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return read;
  }();
  return key;
}

// A file of this process's own for the inputs read as files.
const std::string& FilePath() {
  static const std::string path = "/tmp/fuzz_crl_stream_" + std::to_string(getpid()) + ".crl";
  return path;
}

void Compare(const crl_reference::Result& reference, const crl_reference::Result& module,
             const char* form) {
  const std::string difference = crl_reference::Difference(reference, module);
  if (!difference.empty()) {
    std::fprintf(stderr, "%s: %s\n", form, difference.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  // A zone with daylight saving, so that the local dates are worked for.
  setenv("TZ", "America/New_York", 1);
  tzset();
  FUZZ_CHECK(Key() != nullptr);
  std::atexit([] { std::remove(FilePath().c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<unsigned char> der(data, data + size);
  // Text with a BEGIN line is PEM to the module and nothing to d2i_X509_CRL; the PEM
  // paths have their own target (fuzz_openssl_modules) and the armour check below.
  if (ostrel::LooksLikePem(der)) return 0;
  // The signature costs more than the rest: checked on one input in eight.
  EVP_PKEY* key = size > 0 && data[size / 2] % 8 == 0 ? Key() : nullptr;
  const crl_reference::Result reference = crl_reference::Reference(der, key);
  Compare(reference, crl_reference::Module(der, key), "DER");
  if (size > 0 && size < 4096) {
    const std::string pem = ostrel::EncodePemText(der, "X509 CRL");
    Compare(reference,
            crl_reference::Module(std::vector<unsigned char>(pem.begin(), pem.end()), key), "PEM");
    // The same bytes as files, mapped and read in blocks of a few bytes, DER and PEM.
    if (size > 0 && data[0] % 4 == 0) {
      for (const std::string& text : {std::string(der.begin(), der.end()), pem}) {
        FILE* file = std::fopen(FilePath().c_str(), "wb");
        FUZZ_CHECK(file != nullptr);
        FUZZ_CHECK(std::fwrite(text.data(), 1, text.size(), file) == text.size());
        std::fclose(file);
        Compare(reference, crl_reference::ModuleFromFile(FilePath(), 64 + size % 97, key), "file");
      }
    }
  }
  return 0;
}
