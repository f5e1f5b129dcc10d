// BufferedX509CRLEntries: the cache of answers in front of a backing store.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Revocation.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::ExpectThrowsItem;

using testing_util::Entry;

// A sorted store that records the texts it is asked.
class CountingStore : public SortedX509CRLEntries {
 public:
  X509CRLEntry Find(const std::string& serial) override {
    asked.push_back(serial);
    return SortedX509CRLEntries::Find(serial);
  }
  std::vector<std::string> asked;
};

class BufferedTest : public testing::Test {
 protected:
  // The backing store's Find calls caused by looking text up through the buffer.
  std::size_t AskedFor(const std::string& text) {
    const std::size_t before = backing.asked.size();
    buffered.Find(text);
    return backing.asked.size() - before;
  }
  // How many of texts are answered from the cache (without asking the backing store).
  int CachedAmong(const std::vector<std::string>& texts) {
    int cached = 0;
    for (const auto& t : texts) cached += AskedFor(t) == 0 ? 1 : 0;
    return cached;
  }
  CountingStore backing;
  BufferedX509CRLEntries buffered{&backing, 1024};
};

TEST(BufferedX509CRLEntries, Defaults) {
  BufferedX509CRLEntries buffered;
  EXPECT_EQ(buffered.GetX509CRLEntries(), nullptr);
  EXPECT_EQ(buffered.GetBufferSize(), 1024);
  SortedX509CRLEntries store;
  BufferedX509CRLEntries sized(&store, 5);
  EXPECT_EQ(sized.GetX509CRLEntries(), &store);
  EXPECT_EQ(sized.GetBufferSize(), 5);
  sized.SetBufferSize(-3);
  sized.SetX509CRLEntries(nullptr);
  EXPECT_EQ(sized.GetBufferSize(), -3);
  EXPECT_EQ(sized.GetX509CRLEntries(), nullptr);
}

TEST_F(BufferedTest, EvictsTheSmallestKey) {
  backing.Add(Entry("0A1B", 1));
  backing.AddFinal();
  buffered.SetBufferSize(2);
  EXPECT_EQ(buffered.Find("0a1b").reasonCode, 1);  // cached under 0a1b
  EXPECT_EQ(AskedFor("0A1B"), 1u);                 // another text: asked again
  EXPECT_EQ(backing.asked.back(), "0A1B");         // passed on unchanged
  EXPECT_TRUE(buffered.Find("FF").Empty());        // evicts 0A1B, the smallest key
  EXPECT_EQ(AskedFor("0a1b"), 0u);
  EXPECT_EQ(AskedFor("FF"), 0u);
  EXPECT_EQ(AskedFor("0A1B"), 1u);
}

TEST_F(BufferedTest, CachedMissStaysAMiss) {
  backing.AddFinal();
  EXPECT_TRUE(buffered.Find("FF").Empty());
  buffered.Add(Entry("FF", 1));
  buffered.AddFinal();
  EXPECT_TRUE(buffered.Find("FF").Empty());
  EXPECT_FALSE(backing.Find("FF").Empty());
  EXPECT_FALSE(buffered.Find("ff").Empty());  // a new text reaches the backing store
}

TEST_F(BufferedTest, ClearPassesOnAndKeepsAnswers) {
  buffered.Add(Entry("01", 1));
  buffered.AddFinal();
  EXPECT_FALSE(buffered.Find("01").Empty());
  buffered.Clear();
  EXPECT_TRUE(backing.Find("01").Empty());
  EXPECT_FALSE(buffered.Find("01").Empty());
}

TEST_F(BufferedTest, NewBackingStoreAnswersOnlyNewTexts) {
  backing.Add(Entry("01", 1));
  backing.AddFinal();
  EXPECT_EQ(buffered.Find("01").reasonCode, 1);
  MapX509CRLEntries other;
  other.Add(Entry("01", 5));
  other.Add(Entry("02", 6));
  buffered.SetX509CRLEntries(&other);
  EXPECT_EQ(buffered.Find("01").reasonCode, 1);
  EXPECT_EQ(buffered.Find("02").reasonCode, 6);
}

TEST_F(BufferedTest, LoweredSizeDoesNotShrink) {
  EXPECT_EQ(CachedAmong({"A", "B", "C"}), 0);
  buffered.SetBufferSize(1);
  EXPECT_EQ(AskedFor("D"), 1u);  // evicts A, caches D
  EXPECT_EQ(CachedAmong({"B", "C", "D"}), 3);
}

TEST_F(BufferedTest, NegativeSizeNeverEvicts) {
  buffered.SetBufferSize(-1);
  std::vector<std::string> texts;
  for (int i = 0; i < 100; ++i) texts.push_back("M" + std::to_string(i));
  EXPECT_EQ(CachedAmong(texts), 0);
  buffered.SetBufferSize(10);
  EXPECT_EQ(AskedFor("N"), 1u);
  texts.erase(texts.begin());  // the smallest key, evicted by N
  texts.push_back("N");
  EXPECT_EQ(CachedAmong(texts), 100);
}

TEST_F(BufferedTest, SizeZeroWithEmptyCacheThrowsOutOfRange) {
  buffered.SetBufferSize(0);
  EXPECT_THROW(buffered.Find("01"), std::out_of_range);
  EXPECT_EQ(backing.asked.size(), 1u);
  EXPECT_THROW(buffered.Find("01"), std::out_of_range);  // nothing was cached
  EXPECT_EQ(backing.asked.size(), 2u);
}

TEST_F(BufferedTest, SizeZeroWithCachedAnswersEvicts) {
  buffered.Find("01");
  buffered.SetBufferSize(0);
  EXPECT_EQ(AskedFor("02"), 1u);
  EXPECT_EQ(CachedAmong({"02"}), 1);
  EXPECT_EQ(AskedFor("01"), 1u);
}

TEST_F(BufferedTest, CopiesShareBackingStoreNotCache) {
  backing.Add(Entry("01", 1));
  backing.AddFinal();
  buffered.Find("01");
  BufferedX509CRLEntries copy(buffered);
  BufferedX509CRLEntries assigned;
  assigned = buffered;
  EXPECT_EQ(copy.GetX509CRLEntries(), &backing);
  const std::size_t before = backing.asked.size();
  EXPECT_FALSE(copy.Find("01").Empty());  // from the copied cache
  EXPECT_EQ(backing.asked.size(), before);
  copy.Find("02");  // only the copy caches this
  EXPECT_EQ(AskedFor("02"), 1u);
  copy.Add(Entry("03"));
  assigned.Add(Entry("04"));
  backing.AddFinal();
  EXPECT_FALSE(backing.Find("03").Empty());
  EXPECT_FALSE(backing.Find("04").Empty());
}

TEST(BufferedX509CRLEntries, WithoutBackingStoreThrowsNullPointer) {
  BufferedX509CRLEntries buffered;
  const std::string detail = "[BufferedX509CRLEntries has no backing store]";
  ExpectThrowsItem([&] { buffered.Find("01"); }, OstrelException::NULLPOINTER, detail);
  ExpectThrowsItem([&] { buffered.Add(Entry("01")); }, OstrelException::NULLPOINTER, detail);
  ExpectThrowsItem([&] { buffered.Clear(); }, OstrelException::NULLPOINTER, detail);
  ExpectThrowsItem([&] { buffered.AddFinal(); }, OstrelException::NULLPOINTER, detail);

  // A cached answer is still given after the backing store is gone.
  SortedX509CRLEntries store;
  store.Add(Entry("01", 2));
  buffered.SetX509CRLEntries(&store);
  buffered.Find("01");
  buffered.SetX509CRLEntries(nullptr);
  EXPECT_EQ(buffered.Find("01").reasonCode, 2);
}

// A small buffer in front of each other store kind (and of another buffer) answers as
// its backing store does, whatever the query order.
TEST(BufferedX509CRLEntries, AgreesWithBackingStore) {
  std::mt19937 rng(7);
  std::vector<std::string> serials;
  for (int i = 0; i < 2000; ++i) {
    std::string s;
    for (int b = 0; b < 4; ++b) s += "0123456789ABCDEF"[rng() % 16];
    serials.push_back(s);
  }
  SimpleX509CRLEntries simple;
  SortedX509CRLEntries sorted;
  MapX509CRLEntries map;
  BufferedX509CRLEntries inner(&sorted, 8);
  X509CRLEntries* backings[] = {&simple, &sorted, &map, &inner};
  for (std::size_t i = 0; i < serials.size(); i += 2) {
    for (X509CRLEntries* b :
         {static_cast<X509CRLEntries*>(&simple), static_cast<X509CRLEntries*>(&sorted),
          static_cast<X509CRLEntries*>(&map)}) {
      b->Add(Entry(serials[i], static_cast<int>(i % 11)));
    }
  }
  sorted.AddFinal();
  for (X509CRLEntries* backing : backings) {
    BufferedX509CRLEntries buffered(backing, 16);
    for (int q = 0; q < 3000; ++q) {
      std::string query = serials[rng() % serials.size()];
      if (rng() % 2 != 0) query.insert(2, ":");
      const X509CRLEntry want = backing->Find(query);
      const X509CRLEntry got = buffered.Find(query);
      ASSERT_EQ(got.Empty(), want.Empty()) << query;
      ASSERT_EQ(got.serialNumber, want.serialNumber) << query;
    }
  }
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
