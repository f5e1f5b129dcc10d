// One Verifier shared by 8 threads that start at once, each verifying its own leaf: the
// first use of the lazily loaded CRL (a mapped file) and of the index is concurrent.
// Run under ThreadSanitizer by the tsan preset; the answers must be those of one thread.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OstrelSDK/Pki/Verifier.h"
#include "pkigen.h"
#include "sdk/sdk_test_util.h"

namespace {

using OstrelSDK::Pki::Certificate;
using OstrelSDK::Pki::Crl;
using OstrelSDK::Pki::CrlIndex;
using OstrelSDK::Pki::Status;
using OstrelSDK::Pki::Verdict;
using OstrelSDK::Pki::Verifier;
using OstrelSDK::Pki::VerifyOptions;

constexpr int kThreads = 8;

// A root, a CA under it and eight leaves of the CA (serials 1 to 8); the CA's CRL revokes
// leaves 2 and 5, the root's lists nothing.
const char kScenario[] = R"({
  "defaults": {"key": {"type": "ec", "curve": "P-256"}, "profile": "ee", "notBefore": "200101000000Z",
               "notAfter": "491231000000Z", "thisUpdate": "240101000000Z",
               "nextUpdate": "490101000000Z"},
  "certs": [
    {"id": "Root", "subject": "C=CN, O=Threads, CN=Root", "profile": "root", "serial": 1},
    {"id": "CA", "issuer": "Root", "subject": "C=CN, O=Threads, CN=CA", "profile": "ca",
     "serial": 2},
    {"id": "L1", "issuer": "CA", "subject": "CN=leaf 1", "serial": 1},
    {"id": "L2", "issuer": "CA", "subject": "CN=leaf 2", "serial": 2},
    {"id": "L3", "issuer": "CA", "subject": "CN=leaf 3", "serial": 3},
    {"id": "L4", "issuer": "CA", "subject": "CN=leaf 4", "serial": 4},
    {"id": "L5", "issuer": "CA", "subject": "CN=leaf 5", "serial": 5},
    {"id": "L6", "issuer": "CA", "subject": "CN=leaf 6", "serial": 6},
    {"id": "L7", "issuer": "CA", "subject": "CN=leaf 7", "serial": 7},
    {"id": "L8", "issuer": "CA", "subject": "CN=leaf 8", "serial": 8}
  ],
  "crls": [
    {"id": "RootCRL", "issuer": "Root", "profile": "crl"},
    {"id": "CACRL", "issuer": "CA", "profile": "crl",
     "entries": [{"cert": "L2", "reason": "keyCompromise"}, {"cert": "L5"}]}
  ]
})";

class VerifierThreadTest : public sdk_test::TempDirTest {};

TEST_F(VerifierThreadTest, EightThreadsShareOneVerifier) {
  pkigen::Generator gen;
  gen.AddText(kScenario);
  const Certificate root = Certificate::FromMemory(gen.Der("Root"), "Root");
  const Certificate ca = Certificate::FromMemory(gen.Der("CA"), "CA");
  // The CA's CRL from a file (mapped, entries read at first use); the root's as an index.
  const std::string ca_crl = Write("ca.crl", gen.Der("CACRL"));
  CrlIndex::Build(Crl::FromMemory(gen.Der("RootCRL"), "root.crl"), root, Path("root.idx"));
  VerifyOptions options;
  options.AddAnchor(root)
      .AddIntermediate(ca)
      .AddCrl(Crl::FromFile(ca_crl))
      .AddCrlIndex(CrlIndex::Open(Path("root.idx")))
      .SetTime(1767225600);  // 2026-01-01
  const Verifier verifier(options);

  std::vector<Certificate> leaves;
  for (int i = 1; i <= kThreads; ++i) {
    leaves.push_back(Certificate::FromMemory(gen.Der("L" + std::to_string(i))));
  }
  std::vector<Status> statuses(kThreads, Status::kInvalid);
  std::mutex mutex;
  std::condition_variable start;
  bool go = false;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++ready;
        start.wait(lock, [&] { return go; });
      }
      statuses[i] = verifier.Verify(leaves[i]).GetStatus();
    });
  }
  while (ready.load() < kThreads) std::this_thread::yield();
  {
    const std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  start.notify_all();
  for (std::thread& thread : threads) thread.join();

  for (int i = 0; i < kThreads; ++i) {
    SCOPED_TRACE("leaf " + std::to_string(i + 1));
    const Status expected = i + 1 == 2 || i + 1 == 5 ? Status::kRevoked : Status::kOk;
    EXPECT_EQ(statuses[i], expected);
    // A second Verifier, used by one thread, answers the same.
    EXPECT_EQ(Verifier(options).Verify(leaves[i]).GetStatus(), expected);
  }
}

}  // namespace
