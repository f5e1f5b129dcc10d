// The linear, sorted and map stores, through the common interface and one by one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Revocation.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::Entry;

struct StoreKind {
  const char* name;
  std::function<std::unique_ptr<X509CRLEntries>()> make;
};

const StoreKind kStoreKinds[] = {
    {"Simple", [] { return std::make_unique<SimpleX509CRLEntries>(); }},
    {"Sorted", [] { return std::make_unique<SortedX509CRLEntries>(); }},
    {"Map", [] { return std::make_unique<MapX509CRLEntries>(); }},
};

class StoreTest : public testing::TestWithParam<StoreKind> {
 protected:
  void SetUp() override { store = GetParam().make(); }
  void Fill(const std::vector<X509CRLEntry>& entries) {
    for (const auto& e : entries) store->Add(e);
    store->AddFinal();
  }
  std::unique_ptr<X509CRLEntries> store;
};

TEST_P(StoreTest, EmptyStoreMissesEverything) {
  store->AddFinal();
  for (const char* text : {"", "00", "0A1B", ":"}) {
    EXPECT_TRUE(store->Find(text).Empty()) << text;
  }
}

struct QueryCase {
  const char* query;
  bool hit;
};

// Stored: 0A1B, 00A1, 0a1b (lower case) and 0A:1C (colon), each with reason 1.
const QueryCase kQueries[] = {
    {"0A1B", true},     {"0a:1b", true},   {"0A 1B", true},  {"0a1b", true},
    {"0A\r\n1b", true}, {"\t0a1B ", true}, {"00A1", true},   {"00:a1", true},
    {"A1", false},      {"0A1", false},    {"0A1B0", false}, {"0A:1C", false},
    {"0A1C", false},    {"0x0A1B", false}, {"", false},      {"::", false},
};

TEST_P(StoreTest, QueryFormsHitOrMiss) {
  Fill({Entry("0A1B", 1), Entry("00A1", 1), Entry("0a1b", 1), Entry("0A:1C", 1)});
  for (const QueryCase& q : kQueries) {
    SCOPED_TRACE(q.query);
    const X509CRLEntry found = store->Find(q.query);
    EXPECT_EQ(!found.Empty(), q.hit);
    if (q.hit) {
      EXPECT_EQ(found.reasonCode, 1);
      EXPECT_TRUE(found.IsRevoked());
    }
  }
}

TEST_P(StoreTest, EmptySerialIsFoundByEmptyQuery) {
  Fill({Entry("", 4), Entry("01", 1)});
  const X509CRLEntry found = store->Find(": \t");
  EXPECT_TRUE(found.Empty());
  EXPECT_EQ(found.reasonCode, 4);
}

TEST_P(StoreTest, ClearThenRefill) {
  Fill({Entry("01"), Entry("02")});
  store->Clear();
  EXPECT_TRUE(store->Find("01").Empty());
  EXPECT_TRUE(store->Find("02").Empty());
  Fill({Entry("03", 2)});
  EXPECT_EQ(store->Find("03").reasonCode, 2);
}

TEST_P(StoreTest, ResultIsACopy) {
  Fill({Entry("01", 1)});
  X509CRLEntry found = store->Find("01");
  found.reasonCode = 9;
  found.serialNumber = "FF";
  EXPECT_EQ(store->Find("01").reasonCode, 1);
}

TEST_P(StoreTest, AgreesWithModelOnRandomEntries) {
  // A few thousand random byte serials in normal form, some repeated, queried in random
  // spellings and with absent serials. The model records which serials are stored.
  std::mt19937 rng(20261222);
  std::map<std::string, bool> model;
  std::vector<std::string> serials;
  const char* digits = "0123456789ABCDEF";
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    const int len = 1 + static_cast<int>(rng() % 20);
    for (int b = 0; b < 2 * len; ++b) s += digits[rng() % 16];
    serials.push_back(s);
    if (i % 10 != 9) {  // every tenth serial stays absent
      store->Add(Entry(s, static_cast<int>(rng() % 11)));
      if (i % 7 == 0) store->Add(Entry(s, 3));  // duplicates
      model[s] = true;
    }
  }
  store->AddFinal();
  for (const std::string& s : serials) {
    std::string query;
    for (std::size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (rng() % 2 != 0 && c >= 'A' && c <= 'F') c = static_cast<char>(c + 0x20);
      query += c;
      if (i % 2 == 1 && rng() % 3 == 0) query += " :\n\r\t"[rng() % 5];
    }
    SCOPED_TRACE(query);
    const X509CRLEntry found = store->Find(query);
    EXPECT_EQ(!found.Empty(), model.count(s) != 0);
    if (!found.Empty()) {
      EXPECT_EQ(found.serialNumber, s);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllStores, StoreTest, testing::ValuesIn(kStoreKinds),
                         [](const auto& info) { return std::string(info.param.name); });

template <typename Store>
std::vector<std::string> Walk(const Store& store) {
  std::vector<std::string> serials;
  for (auto it = store.GetBegin(); it != store.GetEnd(); ++it) {
    if constexpr (std::is_same_v<Store, MapX509CRLEntries>) {
      serials.push_back(it->first);
      EXPECT_EQ(it->first, it->second.serialNumber);
    } else {
      serials.push_back(it->serialNumber);
    }
  }
  return serials;
}

TEST(SimpleX509CRLEntries, KeepsOrderAndFirstDuplicateWins) {
  SimpleX509CRLEntries store;
  EXPECT_TRUE(store.GetBegin() == store.GetEnd());
  store.Add(Entry("03"));
  store.Add(Entry("01", 1));
  store.Add(Entry("01", 8));
  store.AddFinal();
  EXPECT_EQ(Walk(store), (std::vector<std::string>{"03", "01", "01"}));
  const X509CRLEntry found = store.Find("01");
  EXPECT_EQ(found.reasonCode, 1);
  EXPECT_TRUE(found.IsRevoked());
}

TEST(MapX509CRLEntries, LastDuplicateWinsAndKeysAreOrdered) {
  MapX509CRLEntries store;
  EXPECT_TRUE(store.GetBegin() == store.GetEnd());
  store.Add(Entry("03"));
  store.Add(Entry("01", 1));
  store.Add(Entry("01", 8));
  store.Add(Entry("0a"));
  store.Add(Entry("0A"));
  EXPECT_EQ(Walk(store), (std::vector<std::string>{"01", "03", "0A", "0a"}));
  const X509CRLEntry found = store.Find("01");
  EXPECT_EQ(found.reasonCode, 8);
  EXPECT_FALSE(found.IsRevoked());
}

// New map entries are linked into the map in bulk; rounds of Adds with and without
// AddFinal between them, duplicates across rounds, copies and moves must all look like
// a plain ordered map with the last entry for each key.
TEST(MapX509CRLEntries, AgreesWithAnOrderedMapAcrossRounds) {
  std::mt19937 random(7);
  MapX509CRLEntries store;
  std::map<std::string, int> expected;
  const char* digits = "0123456789ABCDEF";
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 500; ++i) {
      std::string serial(1 + random() % 3, '0');  // short keys, so rounds share some
      for (char& c : serial) c = digits[random() % 16];
      const int reason = static_cast<int>(random() % 11);
      store.Add(Entry(serial.c_str(), reason));
      expected[serial] = reason;
      // Every key is found at once, before any AddFinal.
      ASSERT_EQ(store.Find(serial).reasonCode, reason) << serial;
    }
    if (round % 2 == 0) store.AddFinal();  // odd rounds leave linking to GetBegin
    std::vector<std::string> keys;
    for (const auto& item : expected) keys.push_back(item.first);
    ASSERT_EQ(Walk(store), keys) << "round " << round;
  }
  for (const auto& [serial, reason] : expected) {
    EXPECT_EQ(store.Find(serial).reasonCode, reason) << serial;
  }
  store.Add(Entry("FFFF", 4));  // pending while copied and moved
  MapX509CRLEntries copy(store);
  MapX509CRLEntries moved(std::move(store));
  for (MapX509CRLEntries* s : {&copy, &moved}) {
    EXPECT_EQ(s->Find("ff:ff").reasonCode, 4);
    EXPECT_EQ(std::distance(s->GetBegin(), s->GetEnd()), static_cast<long>(expected.size() + 1));
  }
  MapX509CRLEntries assigned;
  assigned = copy;
  assigned.Add(Entry("EEEE"));
  EXPECT_TRUE(copy.Find("EEEE").Empty());
  EXPECT_FALSE(assigned.Find("EEEE").Empty());
  assigned.Clear();
  EXPECT_TRUE(assigned.Find("FFFF").Empty());
  EXPECT_TRUE(assigned.GetBegin() == assigned.GetEnd());
}

TEST(SortedX509CRLEntries, SortsInAddFinal) {
  SortedX509CRLEntries store;
  EXPECT_TRUE(store.GetBegin() == store.GetEnd());
  store.Add(Entry("03"));
  store.Add(Entry("01"));
  store.Add(Entry("02"));
  // Not yet sorted: the binary search finds 01 but misses 03.
  EXPECT_EQ(Walk(store), (std::vector<std::string>{"03", "01", "02"}));
  EXPECT_FALSE(store.Find("01").Empty());
  EXPECT_TRUE(store.Find("03").Empty());
  store.AddFinal();
  EXPECT_EQ(Walk(store), (std::vector<std::string>{"01", "02", "03"}));
  for (const char* s : {"01", "02", "03"}) EXPECT_FALSE(store.Find(s).Empty()) << s;
  EXPECT_TRUE(store.Find("00").Empty());  // before every serial
  EXPECT_TRUE(store.Find("04").Empty());  // after every serial
  EXPECT_TRUE(store.Find("015").Empty());
}

// Serials that share their first eight characters across many sample blocks, with
// duplicates, some shorter texts and other prefixes around them.
TEST(SortedX509CRLEntries, FindsRunsOfEqualPrefixesAcrossBlocks) {
  SortedX509CRLEntries store;
  std::vector<std::string> stored;
  char text[16];
  for (int i = 0; i < 3000; i += 3) {
    std::snprintf(text, sizeof text, "ABCDEF01%04X", i);
    stored.push_back(text);
  }
  for (const char* other : {"ABCDEF0", "ABCDEF00FFFF", "ABCDEF02", "ABCDEF01", "00", "FF"}) {
    stored.push_back(other);
  }
  std::mt19937 random(3);
  std::shuffle(stored.begin(), stored.end(), random);
  for (const std::string& serial : stored) store.Add(Entry(serial, 1));
  store.Add(Entry("ABCDEF010123", 2));  // a duplicate inside the run
  store.AddFinal();
  for (const std::string& serial : stored) EXPECT_FALSE(store.Find(serial).Empty()) << serial;
  for (int i = 1; i < 3000; i += 3) {
    std::snprintf(text, sizeof text, "ABCDEF01%04X", i);
    EXPECT_TRUE(store.Find(text).Empty()) << text;
  }
  for (const char* absent : {"ABCDEF01FFFF", "ABCDEF", "ABCDEF0100", "01", "FF00"}) {
    EXPECT_TRUE(store.Find(absent).Empty()) << absent;
  }
  // After another Add the sequence is out of order and searched as it stands.
  store.Add(Entry("0000"));
  EXPECT_TRUE(store.Find("0000").Empty());
  store.AddFinal();
  EXPECT_FALSE(store.Find("0000").Empty());
}

// Serial texts of one shape for the bulk sort: what the radix steps, the prefix
// packing, the tie-breaks on later bytes and the comparison of whole texts each see.
struct SortShape {
  const char* name;
  std::size_t count;
  std::string (*make)(std::mt19937& random, std::size_t i);
};

std::string RandomText(std::mt19937& random, const char* alphabet, std::size_t size,
                       std::size_t length) {
  std::string text(length, '0');
  for (char& c : text) c = alphabet[random() % size];
  return text;
}

const char kHex[] = "0123456789ABCDEF";

std::string Numbered(const char* format, std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, format, i);
  return text;
}

const SortShape kSortShapes[] = {
    {"HexOfManyLengths", 70000,
     [](std::mt19937& r, std::size_t) { return RandomText(r, kHex, 16, r() % 41); }},
    {"HexSharingEightBytes", 9000,
     [](std::mt19937& r, std::size_t) { return "0A1B2C3D" + RandomText(r, kHex, 16, r() % 12); }},
    {"HexSharingSixteenBytes", 9000,
     [](std::mt19937& r, std::size_t) {
       return "0A1B2C3D4E5F6071" + RandomText(r, kHex, 16, r() % 12);
     }},
    {"HexSharingThirtyBytes", 5000,
     [](std::mt19937& r, std::size_t) {
       return std::string(30, '7') + RandomText(r, kHex, 16, r() % 6);
     }},
    {"FewDistinct", 20000, [](std::mt19937& r, std::size_t) { return RandomText(r, "AB", 2, 3); }},
    {"EveryByteWithZeros", 30000,
     [](std::mt19937& r, std::size_t) {
       std::string text = RandomText(r,
                                     "\x00\x01\x7F\x80\xFF"
                                     "A0",
                                     7, r() % 20);
       if (r() % 3 == 0) text.append(r() % 4, '\0');  // texts that differ only in zeros
       return text;
     }},
    {"HexWithOneStrayByte", 20000,
     [](std::mt19937& r, std::size_t i) {
       std::string text = RandomText(r, kHex, 16, 32);
       if (i % 100 == 0) text[r() % 32] = 'x';
       return text;
     }},
    // Eight hex digits or more, as long serials are: packed four bits to a digit.
    {"LongHex", 70000,
     [](std::mt19937& r, std::size_t) { return RandomText(r, kHex, 16, 8 + r() % 33); }},
    {"Ascending", 10000,
     [](std::mt19937&, std::size_t i) {
       char text[16];
       std::snprintf(text, sizeof text, "%08zX", i);
       return std::string(text);
     }},
    {"Descending", 10000,
     [](std::mt19937&, std::size_t i) {
       char text[16];
       std::snprintf(text, sizeof text, "%08zX", 100000 - i);
       return std::string(text);
     }},
    {"Tiny", 3, [](std::mt19937& r, std::size_t) { return RandomText(r, kHex, 16, 2); }},
    // Added in order, or all but one or a few: AddFinal may keep what is in order, and
    // must see what is not, in texts that tie on their first eight bytes too.
    {"AscendingWithDuplicates", 9000,
     [](std::mt19937&, std::size_t i) { return Numbered("%08zX", i / 3); }},
    {"AscendingSharingEightBytes", 9000,
     [](std::mt19937&, std::size_t i) { return Numbered("0A1B2C3D%06zX", i); }},
    {"DescendingUnderOnePrefix", 9000,
     [](std::mt19937&, std::size_t i) { return Numbered("0A1B2C3D%06zX", 100000 - i); }},
    {"AscendingButFirst", 9000,
     [](std::mt19937&, std::size_t i) { return i == 0 ? "FF" : Numbered("%08zX", i); }},
    {"AscendingButLast", 9000,
     [](std::mt19937&, std::size_t i) { return i == 8999 ? "00" : Numbered("%08zX", i); }},
    {"AscendingButOneTail", 9000,
     [](std::mt19937&, std::size_t i) {
       return Numbered("0A1B2C3D%06zX", i == 4500 ? std::size_t{4498} : i);
     }},
    {"ZeroPaddedTies", 4,
     [](std::mt19937&, std::size_t i) {
       // Texts that tie on their zero-padded prefix, out of order: AB\0, AB, AB\0\0, AB\0.
       const std::size_t zeros[] = {1, 0, 2, 1};
       return "AB" + std::string(zeros[i], '\0');
     }},
};

class BulkSortTest : public testing::TestWithParam<SortShape> {};

// The sorted store's walk after AddFinal, and the map store's, against std::sort and a
// std::map of the same texts; each entry keeps its own date and reason. Both stores are
// filled with and without capacity hints; the answers must not differ.
TEST_P(BulkSortTest, OrdersLikeTheTextComparison) {
  const SortShape& shape = GetParam();
  std::mt19937 random(11);
  std::vector<X509CRLEntry> entries;
  for (std::size_t i = 0; i < shape.count; ++i) {
    X509CRLEntry e = Entry(shape.make(random, i), static_cast<int>(i % 11));
    e.revocationDate = Date(2000 + static_cast<int>(i % 100), 1 + static_cast<int>(i % 12),
                            1 + static_cast<int>(i % 28), static_cast<int>(i % 24),
                            static_cast<int>(i / 24 % 60), static_cast<int>(i / 1440 % 60));
    entries.push_back(e);
  }
  auto tagged = [](const X509CRLEntry& e) {
    return e.serialNumber + '|' + e.revocationDate.ToString() + '|' + std::to_string(e.reasonCode);
  };
  std::vector<std::string> expected_tags;
  std::vector<std::string> expected_texts;
  std::map<std::string, std::string> expected_map;
  for (const X509CRLEntry& e : entries) {
    expected_tags.push_back(tagged(e));
    expected_texts.push_back(e.serialNumber);
    expected_map[e.serialNumber] = tagged(e);
  }
  std::sort(expected_tags.begin(), expected_tags.end());
  std::sort(expected_texts.begin(), expected_texts.end());

  for (const std::size_t hint : {std::size_t{0}, shape.count / 2, shape.count}) {
    SCOPED_TRACE("hint " + std::to_string(hint));
    SortedX509CRLEntries sorted;
    sorted.Reserve(hint);
    for (const X509CRLEntry& e : entries) sorted.Add(e);
    sorted.AddFinal();
    ASSERT_EQ(Walk(sorted), expected_texts);
    std::vector<std::string> tags;
    for (auto it = sorted.GetBegin(); it != sorted.GetEnd(); ++it) tags.push_back(tagged(*it));
    std::sort(tags.begin(), tags.end());
    ASSERT_EQ(tags, expected_tags);
    // Find gives the last of each run of equal texts (all shapes are in normal form).
    for (std::size_t i = 0; i < entries.size(); i += 97) {
      const std::string& text = entries[i].serialNumber;
      const X509CRLEntry found = sorted.Find(text);
      const auto last = std::upper_bound(sorted.GetBegin(), sorted.GetEnd(), found) - 1;
      EXPECT_EQ(tagged(found), tagged(*last)) << i;
    }
  }

  std::vector<std::string> expected_map_tags;
  for (const auto& item : expected_map) expected_map_tags.push_back(item.second);
  for (const std::size_t hint : {std::size_t{0}, shape.count}) {
    SCOPED_TRACE("map hint " + std::to_string(hint));
    MapX509CRLEntries map;
    map.Reserve(hint);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      map.Add(entries[i]);
      if (i == entries.size() / 2) map.Reserve(hint * 2);  // with entries pending
    }
    map.AddFinal();
    std::vector<std::string> map_tags;
    for (auto it = map.GetBegin(); it != map.GetEnd(); ++it) {
      map_tags.push_back(tagged(it->second));
    }
    ASSERT_EQ(map_tags, expected_map_tags);
    for (std::size_t i = 0; i < entries.size(); i += 97) {
      EXPECT_EQ(tagged(map.Find(entries[i].serialNumber)), expected_map[entries[i].serialNumber]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, BulkSortTest, testing::ValuesIn(kSortShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// Long hex texts are sorted on their digits' values, four bits each; a text with any
// other byte among its first eight, however close to a digit, must send the whole sort
// the general way. One near miss at a time, since any other byte would do that anyway.
TEST(BulkSort, ByteNextToTheHexDigitsIsNotPackedAsOne) {
  for (const char near_miss : std::string("/:@G`afg\x80\xB0\xB9\xC1\xC6")) {
    SCOPED_TRACE(testing::Message()
                 << "byte " << static_cast<int>(static_cast<unsigned char>(near_miss)));
    std::mt19937 random(static_cast<unsigned char>(near_miss));
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < 6000; ++i) {
      texts.push_back(RandomText(random, kHex, 16, 8 + random() % 25));
      if (i % 50 == 0) texts.back()[i / 50 % 8] = near_miss;
    }
    SortedX509CRLEntries sorted;
    MapX509CRLEntries map;
    for (const std::string& text : texts) {
      sorted.Add(Entry(text));
      map.Add(Entry(text));
    }
    sorted.AddFinal();
    map.AddFinal();
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<std::string> walked = Walk(sorted);
    walked.erase(std::unique(walked.begin(), walked.end()), walked.end());
    ASSERT_EQ(walked, expected);
    // Find takes ':', 'a' and 'f' for what a user types, so it cannot ask for those texts.
    if (std::string(":af").find(near_miss) != std::string::npos) continue;
    for (std::size_t i = 0; i < texts.size(); i += 50) {
      EXPECT_EQ(sorted.Find(texts[i]).serialNumber, texts[i]);
      EXPECT_EQ(map.Find(texts[i]).serialNumber, texts[i]);
    }
  }
}

// A store large enough to free its texts in address order on Clear and on destruction,
// with short texts (kept inside their strings) among the long ones; and a copy, whose
// texts lie elsewhere. Under the sanitizers, a text freed twice or lost shows too.
TEST(SortedX509CRLEntries, LargeStoreClearsRefillsAndCopies) {
  std::mt19937 random(5);
  std::vector<std::string> texts;
  for (std::size_t i = 0; i < 90000; ++i) {
    texts.push_back(RandomText(random, kHex, 16, i % 10 == 0 ? 6 : 32 + random() % 9));
  }
  SortedX509CRLEntries store;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const std::string& text : texts) store.Add(Entry(text, round + 1));
    store.AddFinal();
    SortedX509CRLEntries copy(store);
    store.Clear();
    EXPECT_TRUE(store.GetBegin() == store.GetEnd());
    EXPECT_TRUE(store.Find(texts[1]).Empty());
    std::vector<std::string> expected = texts;
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(Walk(copy), expected);
    for (std::size_t i = 0; i < texts.size(); i += 101) {
      EXPECT_EQ(copy.Find(texts[i]).reasonCode, round + 1) << i;
    }
  }
  for (const std::string& text : texts) store.Add(Entry(text, 7));
  store.AddFinal();
  EXPECT_EQ(store.Find(texts[3]).reasonCode, 7);
}

TEST(SortedX509CRLEntries, DuplicatesGiveOneOfThem) {
  SortedX509CRLEntries store;
  store.Add(Entry("01", 1));
  store.Add(Entry("01", 8));
  store.AddFinal();
  const int reason = store.Find("01").reasonCode;
  EXPECT_TRUE(reason == 1 || reason == 8);
}

TEST(Stores, CopiesDoNotSeeLaterAdds) {
  SimpleX509CRLEntries simple;
  SortedX509CRLEntries sorted;
  MapX509CRLEntries map;
  simple.Add(Entry("01"));
  sorted.Add(Entry("01"));
  map.Add(Entry("01"));
  SimpleX509CRLEntries simple_copy(simple);
  SortedX509CRLEntries sorted_copy;
  sorted_copy = sorted;
  MapX509CRLEntries map_copy(map);
  simple.Add(Entry("02"));
  sorted.Add(Entry("02"));
  sorted.AddFinal();
  map.Add(Entry("02"));
  EXPECT_TRUE(simple_copy.Find("02").Empty());
  EXPECT_TRUE(sorted_copy.Find("02").Empty());
  EXPECT_TRUE(map_copy.Find("02").Empty());
  EXPECT_FALSE(simple_copy.Find("01").Empty());
  EXPECT_FALSE(sorted.Find("02").Empty());
  EXPECT_FALSE(map.Find("02").Empty());
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
