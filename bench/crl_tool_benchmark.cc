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
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Revocation.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "ratio_reporter.h"

namespace {

using OstrelSDK::Common::BytesUtility;
using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

constexpr int kEntries = 1000000;
constexpr int kLookups = 100000;

struct Sample {
  std::string path;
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
