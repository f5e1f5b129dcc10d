// What `ostrel crl check` does on a signed CRL of 1,000,000 entries, against OpenSSL:
//  - load: map the file, verify its signature over the signed bytes, then read the
//    entries (PEM decoded a block at a time) into a sorted store (lib) or the tool's
//    compact store, against the time of `openssl crl -noout -in FILE` on the same file
//    (a whole process, as a user would run it; it neither verifies nor sorts);
//  - verify: ostrel verify of a certificate the list names, beside the load of the PEM;
//  - verify_signature: the signature of a parsed list, against X509_CRL_verify;
//  - lookups: 100,000 serial texts (half listed) brought to normal form and found in the
//    store, against X509_CRL_get0_by_serial on the same texts (turned into ASN1_INTEGERs).
// Before the timings: the loaded store is checked against OpenSSL's entries, and the
// heap of a load is measured (every block of the process's heap counted, OpenSSL's too):
// its peak against the store that remains.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Revocation.h"
#include "crlindex/compact_store.h"
#include "openssl/crl_loader.h"
#include "openssl/crl_reader.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "openssl/openssl_support.h"
#include "pki/path_verifier.h"
#include "ratio_reporter.h"

// --- Heap accounting: every block of the C heap, whoever asks (operator new, OpenSSL,
// the C library) -------------------------------------------------------------------

namespace {

std::atomic<std::size_t> heap_now{0};
std::atomic<std::size_t> heap_peak{0};

void Allocated(void* block) {
  if (block == nullptr) return;
  const std::size_t now = heap_now += malloc_usable_size(block);
  std::size_t peak = heap_peak.load();
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
  }
}

void Releasing(void* block) {
  if (block != nullptr) heap_now -= malloc_usable_size(block);
}

}  // namespace

// glibc's own entry points, which these wrappers stand in front of.
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void* __libc_realloc(void* block, std::size_t size);
extern "C" void* __libc_memalign(std::size_t alignment, std::size_t size);
extern "C" void __libc_free(void* block);

extern "C" void* malloc(std::size_t size) {
  void* block = __libc_malloc(size);
  Allocated(block);
  return block;
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
  void* block = __libc_calloc(count, size);
  Allocated(block);
  return block;
}

extern "C" void* realloc(void* block, std::size_t size) {
  const std::size_t old = block != nullptr ? malloc_usable_size(block) : 0;
  void* moved = __libc_realloc(block, size);
  if (moved != nullptr || size == 0) heap_now -= old;
  Allocated(moved);
  return moved;
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
  void* block = __libc_memalign(alignment, size);
  Allocated(block);
  return block;
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  void* block = memalign(alignment, size);
  if (block == nullptr) return ENOMEM;
  *out = block;
  return 0;
}

extern "C" void free(void* block) {
  Releasing(block);
  __libc_free(block);
}

namespace {

using OstrelSDK::Common::SortedX509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

constexpr int kEntries = 1000000;
constexpr int kLookups = 100000;

struct Sample {
  std::string pem;  // the same list in both files
  std::string der;
  EVP_PKEY* key = nullptr;  // the issuer's
  // The CRL issuer's certificate (self-signed, the trust anchor) and a leaf it issued
  // whose serial the CRL lists, for verify.
  std::vector<unsigned char> ca_der;
  std::vector<unsigned char> leaf_der;
  std::vector<std::string> queries;  // upper-case hex, half of them listed
  int listed = 0;
};

// Upper-case hex, the serial's normal form.
std::string Hex(const unsigned char* bytes, std::size_t size) {
  return OstrelSDK::Common::Coding::HEX.Encode(std::vector<unsigned char>(bytes, bytes + size));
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
  X509_NAME_add_entry_by_txt(
      subject, "CN", MBSTRING_ASC,
      reinterpret_cast<const unsigned char*>(issuer != nullptr ? "Benchmark Leaf" : "Benchmark CA"),
      -1, -1, 0);
  X509_set_subject_name(cert.get(), subject);
  X509_set_issuer_name(cert.get(), issuer != nullptr ? issuer : subject);
  X509_NAME_free(subject);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400L * 3650);
  X509_set_pubkey(cert.get(), key);
  X509V3_CTX v3;
  X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
  // Key identifiers as RFC 5280 asks (CA and leaf share the key, so the leaf's own subject
  // key identifier is also its issuer's).
  for (const auto& [nid, value] :
       {std::pair<int, const char*>{NID_basic_constraints,
                                    issuer != nullptr ? "critical,CA:FALSE" : "critical,CA:TRUE"},
        {NID_key_usage,
         issuer != nullptr ? "critical,digitalSignature" : "critical,keyCertSign,cRLSign"},
        {NID_subject_key_identifier, "hash"},
        {NID_authority_key_identifier, issuer != nullptr ? "keyid:always" : nullptr}}) {
    if (value == nullptr) continue;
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

// Writes a signed CRL of entries random 16-byte serials (top byte 01..7F), revoked in
// batches of 1,000 per second, one in four with a reason code, sorted by serial, as
// stem.pem and stem.der.
Sample MakeSample(int entries, const std::string& stem) {
  {
    Sample s;
    s.pem = stem + ".pem";
    s.der = stem + ".der";
    s.key = EVP_EC_gen("P-256");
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
    listed.reserve(entries);
    for (int i = 0; i < entries; ++i) {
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
    ASN1_INTEGER* crl_number = ASN1_INTEGER_new();  // verifiers refuse a CRL without one
    ASN1_INTEGER_set(crl_number, 1);
    X509_CRL_add1_ext_i2d(crl.get(), NID_crl_number, crl_number, 0, 0);
    ASN1_INTEGER_free(crl_number);
    X509_CRL_sign(crl.get(), s.key, EVP_sha256());
    s.ca_der = MakeCertificate(s.key, nullptr, "01");
    s.leaf_der = MakeCertificate(s.key, X509_CRL_get_issuer(crl.get()), listed[entries / 2]);
    FILE* file = std::fopen(s.pem.c_str(), "wb");
    PEM_write_X509_CRL(file, crl.get());
    std::fclose(file);
    file = std::fopen(s.der.c_str(), "wb");
    i2d_X509_CRL_fp(file, crl.get());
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
  }
}

const Sample& GetSample() {
  // Named by process, so that runs at the same time do not share the files.
  static const Sample sample =
      MakeSample(kEntries, (std::filesystem::temp_directory_path() /
                            ("ostrel_crl_tool_benchmark_" + std::to_string(::getpid())))
                               .string());
  return sample;
}

// For the whole-process timings: a CRL of entries entries as stem.pem and stem.der, its
// issuer's certificate as stem-ca.pem and key as stem-ca.key (for leaves of other
// extensions), a leaf it lists as stem-leaf.pem, and serials as stem-serials.txt (half of
// them listed, one per line).
int WriteSample(int entries, const std::string& stem) {
  const Sample sample = MakeSample(entries, stem);
  FILE* file = std::fopen((stem + "-ca.pem").c_str(), "wb");
  if (file == nullptr) return 1;
  const unsigned char* at = sample.ca_der.data();
  X509* ca = d2i_X509(nullptr, &at, static_cast<long>(sample.ca_der.size()));
  PEM_write_X509(file, ca);
  X509_free(ca);
  std::fclose(file);
  file = std::fopen((stem + "-leaf.pem").c_str(), "wb");
  if (file == nullptr) return 1;
  at = sample.leaf_der.data();
  X509* leaf = d2i_X509(nullptr, &at, static_cast<long>(sample.leaf_der.size()));
  PEM_write_X509(file, leaf);
  X509_free(leaf);
  std::fclose(file);
  file = std::fopen((stem + "-serials.txt").c_str(), "wb");
  if (file == nullptr) return 1;
  for (const std::string& query : sample.queries) std::fprintf(file, "%s\n", query.c_str());
  std::fclose(file);
  file = std::fopen((stem + "-ca.key").c_str(), "wb");
  if (file == nullptr) return 1;
  PEM_write_PrivateKey(file, sample.key, nullptr, nullptr, 0, nullptr, nullptr);
  std::fclose(file);
  EVP_PKEY_free(sample.key);
  return 0;
}

// The tool's load with --ca: the file mapped, the signature checked over the signed
// bytes (a first pass), then the entries read into the store (a second pass).
void LoadStore(const std::string& path, OstrelSDK::Common::X509CRLEntries& store) {
  const ostrel::OpenSslCrl crl = ostrel::OpenSslCrl::FromFile(path, {});
  if (!crl.VerifySignature(GetSample().key)) {
    std::fprintf(stderr, "the signature of %s does not verify\n", path.c_str());
    std::exit(1);
  }
  auto* compact = dynamic_cast<ostrel::crlindex::CompactX509CRLEntries*>(&store);
  if (compact == nullptr) {
    crl.GetEntries(store);
    return;
  }
  // As crl check loads its default store: serial bytes and seconds, no text or Date.
  std::vector<unsigned char> scratch;
  crl.GetRawEntries(
      [&](const ostrel::crl_reader::RawEntry& entry, const ostrel::crl_reader::EntryFacts&) {
        const unsigned char* bytes = nullptr;
        std::size_t length = 0;
        bool negative = false;
        ostrel::crl_reader::SerialMagnitude(entry.serial, entry.serial_size, scratch, bytes, length,
                                            negative);
        compact->AddRaw(bytes, length, negative, entry.seconds, entry.reason, 0);
      });
  compact->AddFinal();
}

// ostrel verify of the leaf: the file read and parsed, the path validated, the CRL's
// signature checked and its entries loaded into the sorted store, the leaf looked up.
ostrel::pki::Verdict Verify() {
  ostrel::pki::VerifyParams params;
  params.anchors = {ostrel::OpenSslCert(GetSample().ca_der)};
  params.crls = {
      ostrel::pki::CrlInput{"benchmark.crl", ostrel::OpenSslCrl::FromFile(GetSample().pem, {})}};
  params.time = std::time(nullptr);
  ostrel::pki::PathVerifier verifier(std::move(params));
  return verifier.Verify(ostrel::OpenSslCert(GetSample().leaf_der)).verdict;
}

X509_CRL* LoadOpenSsl() {
  FILE* file = std::fopen(GetSample().pem.c_str(), "rb");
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

// The store holds OpenSSL's entries: every serial with its reason code and its date.
void CheckStore(SortedX509CRLEntries& store, X509_CRL* crl) {
  const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl);
  const long count = std::distance(store.GetBegin(), store.GetEnd());
  bool good = count == sk_X509_REVOKED_num(revoked);
  for (int i = 0; good && i < sk_X509_REVOKED_num(revoked); i += 997) {
    const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
    const X509CRLEntry found =
        store.Find(ostrel::SerialText(X509_REVOKED_get0_serialNumber(entry)));
    int critical = 0;
    auto* reason = static_cast<ASN1_ENUMERATED*>(
        X509_REVOKED_get_ext_d2i(entry, NID_crl_reason, &critical, nullptr));
    const long code = reason != nullptr ? ASN1_ENUMERATED_get(reason) : 0;
    ASN1_ENUMERATED_free(reason);
    good = !found.Empty() && found.reasonCode == code &&
           found.revocationDate.ToString() ==
               ostrel::LocalDate(X509_REVOKED_get0_revocationDate(entry),
                                 OstrelSDK::Common::OstrelException::CRLFORMAT, "date")
                   .ToString();
  }
  if (!good) {
    std::fprintf(stderr, "the loaded store does not hold OpenSSL's entries\n");
    std::exit(1);
  }
}

// A list under the sample's issuer, signed with a key of its own (a forgery), whose
// entries all hold serial 01.
std::vector<unsigned char> ForgedRepeats(int entries) {
  std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)> crl(X509_CRL_new(), X509_CRL_free);
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("Benchmark CA"), -1, -1, 0);
  X509_CRL_set_version(crl.get(), 1);
  X509_CRL_set_issuer_name(crl.get(), issuer);
  X509_NAME_free(issuer);
  ASN1_TIME* now = ASN1_TIME_set(nullptr, 1700000000);
  X509_CRL_set1_lastUpdate(crl.get(), now);
  ASN1_INTEGER* serial = ASN1_INTEGER_new();
  ASN1_INTEGER_set(serial, 1);
  for (int i = 0; i < entries; ++i) {
    X509_REVOKED* revoked = X509_REVOKED_new();
    X509_REVOKED_set_serialNumber(revoked, serial);
    X509_REVOKED_set_revocationDate(revoked, now);
    X509_CRL_add0_revoked(crl.get(), revoked);
  }
  ASN1_INTEGER_free(serial);
  ASN1_TIME_free(now);
  EVP_PKEY* forger = EVP_EC_gen("P-256");
  X509_CRL_sign(crl.get(), forger, EVP_sha256());
  EVP_PKEY_free(forger);
  unsigned char* der = nullptr;
  const int size = i2d_X509_CRL(crl.get(), &der);
  std::vector<unsigned char> bytes(der, der + size);
  OPENSSL_free(der);
  return bytes;
}

// The heap a load for one serial takes before the signature is checked, as crl check --ca
// reads a list (the entries scanned, the signed bytes hashed beside): it must not grow with
// the entries, neither for the sample nor for a forged list of that one serial repeated.
void CheckScanMemory() {
  const Sample& sample = GetSample();
  const std::string forged_path = sample.der + ".forged";
  const std::vector<unsigned char> forged = ForgedRepeats(kEntries / 5);
  FILE* file = std::fopen(forged_path.c_str(), "wb");
  std::fwrite(forged.data(), 1, forged.size(), file);
  std::fclose(file);
  for (const std::string& path : {sample.der, sample.pem, forged_path}) {
    const ostrel::OpenSslCrl crl = ostrel::OpenSslCrl::FromFile(path, {});
    ostrel::SerialSet one;
    const unsigned char serial[] = {0x01};
    one.Insert(serial, 1, false);
    ostrel::CrlLoadOptions options;
    options.only = &one;
    options.hash_signed_bytes = true;
    options.by_issuer = false;
    const std::size_t before = heap_now;
    heap_peak = before;
    ostrel::CrlLoader loader(options);
    loader.Read(crl);
    const std::size_t peak = heap_peak - before;
    std::printf(
        "heap of a scan for one serial before the signature is checked, %s (%d entries): "
        "peak %.2f MB\n",
        path == forged_path  ? "forged list of that serial"
        : path == sample.pem ? "PEM"
                             : "DER",
        crl.GetEntryCount(), peak / 1e6);
    if (peak > (std::size_t{4} << 20)) {
      std::fprintf(stderr, "a scan before the signature is checked took %zu bytes\n", peak);
      std::exit(1);
    }
  }
  std::filesystem::remove(forged_path);
}

void CheckAndMeasure() {
  const Sample& sample = GetSample();
  CheckScanMemory();
  X509_CRL* crl = LoadOpenSsl();
  for (const std::string& path : {sample.pem, sample.der}) {
    const std::size_t before = heap_now;
    heap_peak = before;
    SortedX509CRLEntries store;
    LoadStore(path, store);
    const std::size_t peak = heap_peak - before;
    const std::size_t kept = heap_now - before;
    CheckStore(store, crl);
    std::printf(
        "heap of a load from %s (%.1f MB): peak %.1f MB, sorted store %.1f MB (%.1f bytes per "
        "entry), peak/store %.2fx\n",
        path == sample.pem ? "PEM" : "DER", std::filesystem::file_size(path) / 1e6, peak / 1e6,
        kept / 1e6, static_cast<double>(kept) / kEntries, static_cast<double>(peak) / kept);
  }
  X509_CRL_free(crl);
  const std::size_t before = heap_now;
  crl = LoadOpenSsl();
  std::printf("heap of OpenSSL's parsed X509_CRL: %.1f bytes per entry\n",
              static_cast<double>(heap_now - before) / kEntries);
  SortedX509CRLEntries store;
  LoadStore(sample.der, store);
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
}

void BM_LoadLib(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    SortedX509CRLEntries store;
    LoadStore(path, store);
    benchmark::DoNotOptimize(store.GetBegin());
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_LoadCompact(benchmark::State& state, const std::string& path) {
  for (auto _ : state) {
    ostrel::crlindex::CompactX509CRLEntries store;
    LoadStore(path, store);
    if (store.Size() != static_cast<std::size_t>(kEntries)) state.SkipWithError("entries lost");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_Verify(benchmark::State& state) {
  for (auto _ : state) {
    if (Verify() != ostrel::pki::Verdict::kRevoked) state.SkipWithError("wrong verdict");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_LoadOpenSslCommand(benchmark::State& state, const std::string& options) {
  const std::string command = "openssl crl -noout " + options;
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("openssl crl failed");
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}

void BM_VerifyLib(benchmark::State& state) {
  const ostrel::OpenSslCrl crl = ostrel::OpenSslCrl::FromFile(GetSample().der, {});
  for (auto _ : state) {
    if (!crl.VerifySignature(GetSample().key)) state.SkipWithError("signature does not verify");
  }
}

void BM_VerifyOpenSsl(benchmark::State& state) {
  X509_CRL* crl = LoadOpenSsl();
  for (auto _ : state) {
    if (X509_CRL_verify(crl, GetSample().key) != 1)
      state.SkipWithError("signature does not verify");
  }
  X509_CRL_free(crl);
}

void BM_LookupLib(benchmark::State& state) {
  SortedX509CRLEntries store;
  LoadStore(GetSample().der, store);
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

void Register() {
  const Sample& sample = GetSample();
  benchmark::RegisterBenchmark("load_pem/lib/1M", BM_LoadLib, sample.pem)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
  benchmark::RegisterBenchmark("load_pem/compact/1M", BM_LoadCompact, sample.pem)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
  // ostrel verify of one certificate against the PEM list, beside the load of it.
  benchmark::RegisterBenchmark("load_pem/verify/1M", BM_Verify)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("load_pem/openssl/1M", BM_LoadOpenSslCommand, "-in " + sample.pem)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("load_der/lib/1M", BM_LoadLib, sample.der)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
  benchmark::RegisterBenchmark("load_der/compact/1M", BM_LoadCompact, sample.der)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(10)
      ->UseRealTime();
  benchmark::RegisterBenchmark("load_der/openssl/1M", BM_LoadOpenSslCommand,
                               "-inform DER -in " + sample.der)
      ->Unit(benchmark::kMillisecond)
      ->Iterations(3)
      ->UseRealTime();
  benchmark::RegisterBenchmark("verify_signature/lib/1M", BM_VerifyLib)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("verify_signature/openssl/1M", BM_VerifyOpenSsl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("lookup_100k/lib/1M", BM_LookupLib)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("lookup_100k/openssl/1M", BM_LookupOpenSsl)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

int main(int argc, char** argv) {
  // crl_tool_benchmark --write-sample ENTRIES STEM: the sample files only.
  if (argc == 4 && std::string(argv[1]) == "--write-sample") {
    return WriteSample(std::atoi(argv[2]), argv[3]);
  }
  CheckAndMeasure();
  Register();
  const int rc = ostrel_bench::RunWithRatios(argc, argv, "openssl");
  std::filesystem::remove(GetSample().pem);
  std::filesystem::remove(GetSample().der);
  return rc;
}
