// What `ostrel crl check` does on a CRL of 1,000,000 entries, against OpenSSL:
//  - load: read the PEM file, parse it and fill a sorted store, against the time of
//    `openssl crl -noout -in FILE` (a whole process, as a user would run it);
//  - lookups: 100,000 serial texts (half listed) brought to normal form and found in the
//    store, against X509_CRL_get0_by_serial on the same texts (turned into ASN1_INTEGERs).
// Heap bytes per entry of the loaded store and of OpenSSL's parsed CRL are printed too.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "pki/path_verifier.h"
#include "ratio_reporter.h"

namespace {

using OstrelSDK::Common::BytesUtility;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

constexpr int kEntries = 1000000;
constexpr int kLookups = 100000;

struct Sample {
  std::string path;
  // The CRL issuer's certificate (self-signed, the trust anchor) and a leaf it issued
  // whose serial the CRL lists, for verify.
  std::vector<unsigned char> ca_der;
  std::vector<unsigned char> leaf_der;
  std::vector<std::string> queries;  // upper-case hex, half of them listed
  int listed = 0;
};

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

// A certificate for key named CN=Benchmark CA (a CA, self-signed) or, with an issuer, a
// leaf of that issuer with the given serial.
std::vector<unsigned char> MakeCertificate(EVP_PKEY* key, const X509_NAME* issuer,
                                           const std::string& serial_hex) {
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509_set_version(cert.get(), 2);
  BIGNUM* number = nullptr;
  BN_hex2bn(&number, serial_hex.c_str());
  ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
  X509_set_serialNumber(cert.get(), serial);
  ASN1_INTEGER_free(serial);
  BN_free(number);
  X509_NAME* subject = X509_NAME_new();
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(
                                 issuer != nullptr ? "Benchmark Leaf" : "Benchmark CA"),
                             -1, -1, 0);
  X509_set_subject_name(cert.get(), subject);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? issuer : subject);
  X509_NAME_free(subject);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 3650);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  for (const auto& [nid, value] :
       {std::pair<int, const char*>{NID_basic_constraints,
                                    issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE"},
        {NID_key_usage, issuer != nullptr ? "critical,digitalSignature"
                                          : "critical,keyCertSign,cRLSign"}}) {
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    X509_add_ext(cert.get(), extension, -1);
    X509_EXTENSION_free(extension);
  }
  X509_sign(cert.get(), key, EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert.get(), &der);
  std::vector<unsigned char> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

// Writes a signed CRL of kEntries random 16-byte serials (top byte 01..7F), revoked in
// batches of 1,000 per second, one in four with a reason code.
const Sample& GetSample() {
  static const Sample sample = [] {
    Sample s;
    s.path = (std::filesystem::temp_directory_path() / "ostrel_crl_tool_benchmark.pem").string();
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
    X509_NAME* issuer = X509_NAME_new();
    X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Benchmark CA"), -1, -1, 0);
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), issuer);
    X509_NAME_free(issuer);
    ASN1_TIME* now = ASN1_TIME_set(nullptr, 1700000000);
    X509_CRL_set1_lastUpdate(crl.get(), now);
    ASN1_TIME_free(now);

    std::mt19937_64 random(2026);
    std::vector<std::string> listed;
    listed.reserve(kEntries);
    for (int i = 0; i < kEntries; ++i) {
      unsigned char serial[16];
      for (unsigned char& byte : serial) byte = static_cast<unsigned char>(random());
      serial[0] = static_cast<unsigned char>(1 + serial[0] % 0x7F);
      X509_REVOKED* revoked = X509_REVOKED_new();
      BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
      ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(number, nullptr);
      X509_REVOKED_set_serialNumber(revoked, integer);
      ASN1_INTEGER_free(integer);
      BN_free(number);
      ASN1_TIME* when = ASN1_TIME_set(nullptr, 1600000000 + i / 1000);
      X509_REVOKED_set_revocationDate(revoked, when);
      ASN1_TIME_free(when);
      if (i % 4 == 0) {
        ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
        ASN1_ENUMERATED_set(reason, 1 + i % 6);
        X509_REVOKED_add1_ext_i2d(revoked, NID_crl_reason, reason, 0, 0);
        ASN1_ENUMERATED_free(reason);
      }
      X509_CRL_add0_revoked(crl.get(), revoked);
      listed.push_back(Hex(serial, sizeof serial));
    }
    X509_CRL_sort(crl.get());
    X509_CRL_sign(crl.get(), key.get(), EVP_sha256());
    s.ca_der = MakeCertificate(key.get(), nullptr, "01");
    s.leaf_der = MakeCertificate(key.get(), X509_CRL_get_issuer(crl.get()), listed[kEntries / 2]);
    FILE* file = std::fopen(s.path.c_str(), "wb");
    PEM_write_X509_CRL(file, crl.get());
    std::fclose(file);

    for (int i = 0; i < kLookups; ++i) {
      if (i % 2 == 0) {
        s.queries.push_back(listed[random() % listed.size()]);
        ++s.listed;
      } else {
        unsigned char serial[16];
        for (unsigned char& byte : serial) byte = static_cast<unsigned char>(random());
        serial[0] = static_cast<unsigned char>(0x80 | serial[0]);  // never listed
        s.queries.push_back(Hex(serial + 1, sizeof serial - 1));
      }
    }
    return s;
  }();
  return sample;
}

// The tool's load: file, parse, store.
void LoadStore(SortedX509CRLEntries& store) {
  std::vector<unsigned char> bytes;
  BytesUtility::ReadFromFile(bytes, GetSample().path);
  const ostrel::OpenSslCrl crl(bytes);
  crl.GetEntries(store);
}

X509_CRL* LoadOpenSsl() {
  FILE* file = std::fopen(GetSample().path.c_str(), "rb");
  X509_CRL* crl = PEM_read_X509_CRL(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return crl;
}

// ostrel verify of the leaf: the file read and parsed, the path validated, the CRL's
// signature checked and its entries loaded into the sorted store, the leaf looked up.
ostrel::pki::Verdict Verify() {
  std::vector<unsigned char> bytes;
  BytesUtility::ReadFromFile(bytes, GetSample().path);
  ostrel::pki::VerifyParams params;
  params.anchors = {ostrel::OpenSslCert(GetSample().ca_der)};
  params.crls = {ostrel::pki::CrlInput{"benchmark.crl", ostrel::OpenSslCrl(bytes)}};
  params.time = std::time(nullptr);
  ostrel::pki::PathVerifier verifier(std::move(params));
  return verifier.Verify(ostrel::OpenSslCert(GetSample().leaf_der)).verdict;
}

int LibHits(SortedX509CRLEntries& store) {
  int hits = 0;
  for (const std::string& query : GetSample().queries) {
    hits += store.Find(ostrel::NormaliseUserSerial(query)).IsRevoked() ? 1 : 0;
  }
  return hits;
}

int OpenSslHits(X509_CRL* crl) {
  int hits = 0;
  BIGNUM* number = nullptr;
  for (const std::string& query : GetSample().queries) {
    BN_hex2bn(&number, query.c_str());
    ASN1_INTEGER* serial = BN_to_ASN1_INTEGER(number, nullptr);
    X509_REVOKED* found = nullptr;
    hits += X509_CRL_get0_by_serial(crl, &found, serial) == 1 ? 1 : 0;
    ASN1_INTEGER_free(serial);
  }
  BN_free(number);
  return hits;
}

// Heap bytes in use, large (mmapped) blocks included.
std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void CheckAndMeasure() {
  const Sample& sample = GetSample();
  const std::size_t before = HeapInUse();
  SortedX509CRLEntries store;
  std::size_t peak_bytes = 0;
  {
    // The steps of LoadStore, with the heap read at its peak: file bytes, parsed list
    // and filled store all alive.
    std::vector<unsigned char> bytes;
    BytesUtility::ReadFromFile(bytes, sample.path);
    const ostrel::OpenSslCrl parsed(bytes);
    parsed.GetEntries(store);
    peak_bytes = HeapInUse() - before;
  }
  const std::size_t store_bytes = HeapInUse() - before;
  const std::size_t before_openssl = HeapInUse();
  X509_CRL* crl = LoadOpenSsl();
  const std::size_t openssl_bytes = HeapInUse() - before_openssl;
  const int lib = LibHits(store);
  const int peer = OpenSslHits(crl);
  X509_CRL_free(crl);
  if (Verify() != ostrel::pki::Verdict::kRevoked) {
    std::fprintf(stderr, "verify check failed: the leaf is listed\n");
    std::exit(1);
  }
  if (lib != sample.listed || peer != sample.listed) {
    std::fprintf(stderr, "lookup check failed: lib %d, openssl %d, expected %d\n", lib, peer,
                 sample.listed);
    std::exit(1);
  }
  std::printf("heap bytes per entry: load peak %.1f (file, parsed list and store), sorted store "
              "%.1f, OpenSSL's parsed X509_CRL %.1f\n",
              static_cast<double>(peak_bytes) / kEntries, static_cast<double>(store_bytes) / kEntries,
              static_cast<double>(openssl_bytes) / kEntries);
}

void BM_LoadLib(benchmark::State& state) {
  for (auto _ : state) {
    SortedX509CRLEntries store;
    LoadStore(store);
    benchmark::DoNotOptimize(store.GetBegin());
  }
}

void BM_Verify(benchmark::State& state) {
  for (auto _ : state) {
    if (Verify() != ostrel::pki::Verdict::kRevoked) state.SkipWithError("wrong verdict");
  }
}

void BM_LoadOpenSslCommand(benchmark::State& state) {
  const std::string command = "openssl crl -noout -in " + GetSample().path;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl crl failed");
  }
}

void BM_LookupLib(benchmark::State& state) {
  SortedX509CRLEntries store;
  LoadStore(store);
  for (auto _ : state) benchmark::DoNotOptimize(LibHits(store));
  state.SetItemsProcessed(state.iterations() * kLookups);
}

void BM_LookupOpenSsl(benchmark::State& state) {
  X509_CRL* crl = LoadOpenSsl();
  OpenSslHits(crl);  // the first lookup sorts the entries
  for (auto _ : state) benchmark::DoNotOptimize(OpenSslHits(crl));
  state.SetItemsProcessed(state.iterations() * kLookups);
  X509_CRL_free(crl);
}

BENCHMARK(BM_LoadLib)->Name("load/lib/1M")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Verify)->Name("load/verify/1M")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LoadOpenSslCommand)->Name("load/openssl/1M")->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_LookupLib)->Name("lookup_100k/lib/1M")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LookupOpenSsl)->Name("lookup_100k/openssl/1M")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  CheckAndMeasure();
  const int rc = ostrel_bench::RunWithRatios(argc, argv, "openssl");
  std::filesystem::remove(GetSample().path);
  return rc;
}
