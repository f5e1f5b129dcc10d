// The hash index of the map and buffered stores against std::unordered_map: inserts,
// duplicates, erases that shift probe runs back, growth, room made ahead, and clearing.

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <unordered_map>

#include "OstrelSDK/Common/Revocation.h"

namespace {

using OstrelSDK::Common::X509CRLEntry;
using OstrelSDK::Common::internal::SerialIndex;

TEST(SerialIndex, AgreesWithUnorderedMapUnderInsertsAndErases) {
  std::mt19937 random(11);
  SerialIndex index;
  std::unordered_map<std::string, X509CRLEntry*> expected;
  // Keys and entries live here, at fixed addresses, as map nodes do in the stores.
  std::deque<std::string> keys;
  std::deque<X509CRLEntry> entries;
  for (int step = 0; step < 20000; ++step) {
    // Few distinct keys, so that inserts meet duplicates and erases meet present keys.
    const std::string key = std::to_string(random() % 3000);
    if (random() % 3 == 0) {
      index.Erase(key);
      expected.erase(key);
    } else {
      keys.push_back(key);
      entries.emplace_back();
      const auto [stored, inserted] = index.Insert(&keys.back(), &entries.back());
      const auto [it, reference_inserted] = expected.emplace(key, &entries.back());
      ASSERT_EQ(inserted, reference_inserted) << key;
      ASSERT_EQ(stored, it->second) << key;
    }
    if (step == 5000) index.Reserve(40000);  // rehashes what is there
    if (step % 97 == 0) {
      for (int probe = 0; probe < 3000; ++probe) {
        const std::string k = std::to_string(probe);
        const auto it = expected.find(k);
        ASSERT_EQ(index.Find(k), it == expected.end() ? nullptr : it->second) << k;
      }
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find("1"), nullptr);
  index.Erase("1");  // on an empty index
  index.Reserve(0);
  EXPECT_EQ(index.Find("1"), nullptr);
  keys.push_back("1");
  entries.emplace_back();
  EXPECT_TRUE(index.Insert(&keys.back(), &entries.back()).second);
  EXPECT_EQ(index.Find("1"), &entries.back());
}

}  // namespace
