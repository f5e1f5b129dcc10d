// BytesUtility: copies, comparison, wiping, streams, files and recoding.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::Bytes;
using testing_util::CatchOstrel;
using testing_util::ExpectThrowsItem;
using testing_util::ToBytes;

const Bytes kAllBytes = [] {
  Bytes b;
  for (int i = 0; i < 256; ++i) b.push_back(static_cast<unsigned char>(i));
  return b;
}();

TEST(BytesUtilityCopy, BufferToBuffer) {
  Bytes dst = {9, 9, 9, 9};
  BytesUtility::Copy(kAllBytes, dst);
  EXPECT_EQ(dst, kAllBytes);
  BytesUtility::Copy(Bytes{}, dst);
  EXPECT_TRUE(dst.empty());
  Bytes self = {1, 2, 3};
  BytesUtility::Copy(self, self);  // emptied before the copy
  EXPECT_TRUE(self.empty());
}

TEST(BytesUtilityCopy, BufferAndStringRoundTripWithZeros) {
  const std::string text("a\0b\xff\x80", 5);
  Bytes bytes = {7};
  BytesUtility::Copy(text, bytes);
  EXPECT_EQ(bytes, (Bytes{'a', 0, 'b', 0xff, 0x80}));
  std::string back = "old contents";
  BytesUtility::Copy(bytes, back);
  EXPECT_EQ(back, text);
  BytesUtility::Copy(kAllBytes, back);
  EXPECT_EQ(back.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(back[200]), 200);
}

TEST(BytesUtilityCopy, ZeroTerminatedText) {
  Bytes dst = {1, 2};
  BytesUtility::Copy("", dst);
  EXPECT_TRUE(dst.empty());
  BytesUtility::Copy("ab\0cd", dst);
  EXPECT_EQ(dst, (Bytes{'a', 'b'}));
  dst = {5, 6};
  ExpectThrowsItem([&] { BytesUtility::Copy(static_cast<const char*>(nullptr), dst); },
                   OstrelException::NULLPOINTER);
  EXPECT_EQ(dst, (Bytes{5, 6}));
}

TEST(BytesUtilityCopy, FromMemory) {
  const unsigned char src[] = {0, 1, 0xfe};
  Bytes dst = {4, 4, 4, 4};
  BytesUtility::Copy(src, 3, dst);
  EXPECT_EQ(dst, (Bytes{0, 1, 0xfe}));
  BytesUtility::Copy(src, 0, dst);
  EXPECT_TRUE(dst.empty());

  dst = {5};
  ExpectThrowsItem([&] { BytesUtility::Copy(static_cast<const unsigned char*>(nullptr), 0, dst); },
                   OstrelException::NULLPOINTER);
  ExpectThrowsItem([&] { BytesUtility::Copy(static_cast<const unsigned char*>(nullptr), 3, dst); },
                   OstrelException::NULLPOINTER);
  ExpectThrowsItem([&] { BytesUtility::Copy(src, -1, dst); }, OstrelException::ASSERTFAILED,
                   "[negative length -1]");
  EXPECT_EQ(dst, (Bytes{5}));
}

TEST(BytesUtilityCopy, ToMemory) {
  unsigned char out[4] = {9, 9, 9, 9};
  BytesUtility::Copy(Bytes{1, 2, 3}, out);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{1, 2, 3, 9}));
  BytesUtility::Copy(Bytes{}, static_cast<unsigned char*>(nullptr));  // nothing to write
  ExpectThrowsItem([] { BytesUtility::Copy(Bytes{1}, static_cast<unsigned char*>(nullptr)); },
                   OstrelException::NULLPOINTER);
}

struct EqualCase {
  const char* name;
  Bytes first;
  Bytes second;
  bool equal;
};

const EqualCase kEqualCases[] = {
    {"BothEmpty", {}, {}, true},
    {"EmptyFirstEqualsAnything", {}, {1, 2}, true},
    {"Same", {1, 2}, {1, 2}, true},
    {"FirstIsPrefix", {1, 2}, {1, 2, 3}, true},
    {"Differs", {1, 2}, {1, 3}, false},
    {"HighBytes", {0xff, 0x80}, {0xff, 0x80}, true},
    {"SecondShorter", {1, 2, 3}, {1, 2}, false},
    {"SecondEmpty", {0}, {}, false},
};

class EqualTest : public testing::TestWithParam<EqualCase> {};

TEST_P(EqualTest, MatchesTable) {
  EXPECT_EQ(BytesUtility::Equal(GetParam().first, GetParam().second), GetParam().equal);
}

INSTANTIATE_TEST_SUITE_P(Table, EqualTest, testing::ValuesIn(kEqualCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BytesUtility, ClearOverwritesKeepingLength) {
  Bytes bytes(16, 0xAB);
  BytesUtility::Clear(bytes, 0);
  EXPECT_EQ(bytes, Bytes(16, 0));
  BytesUtility::Clear(bytes, 0xff);
  EXPECT_EQ(bytes, Bytes(16, 0xff));
  Bytes empty;
  BytesUtility::Clear(empty, 1);
  EXPECT_TRUE(empty.empty());
}

TEST(BytesUtilityStreams, WriteInsertsEachByte) {
  std::ostringstream os;
  BytesUtility::Write(Bytes{0x41, 0x00, 0x42}, os);
  EXPECT_EQ(os.str(), std::string("A\0B", 3));
  std::ostringstream all;
  BytesUtility::Write(kAllBytes, all);
  EXPECT_EQ(ToBytes(all.str()), kAllBytes);
}

TEST(BytesUtilityStreams, WriteWidthPadsFirstByteOnly) {
  std::ostringstream os;
  os.width(4);
  os.fill('*');
  BytesUtility::Write(Bytes{'a', 'b'}, os);
  EXPECT_EQ(os.str(), "***ab");
}

TEST(BytesUtilityStreams, WriteStopsOnFailedStream) {
  std::ostringstream os;
  os.setstate(std::ios::failbit);
  BytesUtility::Write(Bytes{'a', 'b'}, os);
  EXPECT_EQ(os.str(), "");
  EXPECT_TRUE(os.fail());
}

TEST(BytesUtilityStreams, ReadSkipsWhitespaceUnlessTold) {
  const std::string input("A B\n", 4);
  std::istringstream skipping(input);
  Bytes bytes = {9};
  BytesUtility::Read(bytes, skipping);
  EXPECT_EQ(bytes, (Bytes{'A', 'B'}));
  EXPECT_TRUE(skipping.fail());
  EXPECT_TRUE(skipping.eof());

  std::istringstream raw(input);
  raw >> std::noskipws;
  BytesUtility::Read(bytes, raw);
  EXPECT_EQ(bytes, (Bytes{'A', ' ', 'B', '\n'}));

  std::istringstream all(std::string(kAllBytes.begin(), kAllBytes.end()));
  all.unsetf(std::ios::skipws);
  BytesUtility::Read(bytes, all);
  EXPECT_EQ(bytes, kAllBytes);
}

// A temporary directory for the file tests.
class BytesUtilityFiles : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bytes_utility_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Path(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

TEST_F(BytesUtilityFiles, WriteThenReadEveryByte) {
  Bytes data;
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<unsigned char>(i * 7));
  data.insert(data.end(), {' ', '\n', '\r', '\t', 0, 0});
  BytesUtility::WriteToFile(data, Path("f"));
  Bytes back = {1};
  BytesUtility::ReadFromFile(back, Path("f"));
  EXPECT_EQ(back, data);
}

TEST_F(BytesUtilityFiles, EmptyFileAndTruncation) {
  BytesUtility::WriteToFile(Bytes(100, 1), Path("f"));
  BytesUtility::WriteToFile(Bytes{}, Path("f"));
  EXPECT_EQ(std::filesystem::file_size(Path("f")), 0u);
  Bytes back = {1, 2};
  BytesUtility::ReadFromFile(back, Path("f"));
  EXPECT_TRUE(back.empty());
}

TEST_F(BytesUtilityFiles, MissingFileOrDirectoryIsOpenFileAndEmpty) {
  Bytes back = {1, 2};
  ExpectThrowsItem([&] { BytesUtility::ReadFromFile(back, Path("missing")); },
                   OstrelException::OPENFILE);
  EXPECT_TRUE(back.empty());
  back = {1, 2};
  const OstrelException e = CatchOstrel([&] { BytesUtility::ReadFromFile(back, dir); });
  EXPECT_TRUE(e.GetException() == OstrelException::OPENFILE);
  EXPECT_NE(e.GetException().message.find("is a directory"), std::string::npos);
  EXPECT_TRUE(back.empty());
}

TEST_F(BytesUtilityFiles, WriteFailuresAreReported) {
  const Bytes data = {1, 2, 3};
  ExpectThrowsItem([&] { BytesUtility::WriteToFile(data, Path("no/such/dir")); },
                   OstrelException::OPENFILE);
  ExpectThrowsItem([&] { BytesUtility::WriteToFile(data, dir); }, OstrelException::OPENFILE);
  // /dev/full opens but every write fails: the failure must not pass for success.
  const OstrelException e = CatchOstrel([&] { BytesUtility::WriteToFile(data, "/dev/full"); });
  EXPECT_TRUE(e.GetException() == OstrelException::OPENFILE);
  EXPECT_NE(e.GetException().message.find("cannot write /dev/full"), std::string::npos);
  const OstrelException big =
      CatchOstrel([&] { BytesUtility::WriteToFile(Bytes(1 << 20, 7), "/dev/full"); });
  EXPECT_TRUE(big.GetException() == OstrelException::OPENFILE);
}

TEST_F(BytesUtilityFiles, FifoIsReadToItsEnd) {
  const std::string fifo = Path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Bytes data(200000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i % 251);
  std::thread writer([&] {
    std::ofstream out(fifo, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()),
              static_cast<std::streamsize>(data.size()));
  });
  Bytes back;
  BytesUtility::ReadFromFile(back, fifo);
  writer.join();
  EXPECT_EQ(back, data);
}

TEST_F(BytesUtilityFiles, ProcFileWithoutLengthIsReadWhole) {
  Bytes back;
  BytesUtility::ReadFromFile(back, "/proc/self/status");
  const std::string text(back.begin(), back.end());
  EXPECT_NE(text.find("Name:"), std::string::npos);
  EXPECT_NE(text.find("VmSize"), std::string::npos);
}

TEST_F(BytesUtilityFiles, ReadErrorIsOpenFileWithDetail) {
  // Reading /proc/self/mem from offset 0 fails with EIO: no short buffer may come back.
  Bytes back = {1};
  const OstrelException e =
      CatchOstrel([&] { BytesUtility::ReadFromFile(back, "/proc/self/mem"); });
  EXPECT_TRUE(e.GetException() == OstrelException::OPENFILE);
  EXPECT_NE(e.GetException().message.find("cannot read"), std::string::npos);
  EXPECT_TRUE(back.empty());
}

struct RecodeCase {
  const char* name;
  const BaseCoding* coding;
  Bytes bytes;
  std::string text;
};

const HexCoding kColonHex(':', 2);
const Base64Coding kLinedBase64(4);

const RecodeCase kRecodeCases[] = {
    {"Hex", &Coding::HEX, {0x00, 0xAB, 0xFF}, "00ABFF"},
    {"HexLined", &kColonHex, {1, 2, 3}, "01:02\r\n03"},
    {"Base64", &Coding::BASE64, {'A', 'B', 'C', 'D'}, "QUJDRA=="},
    {"Base64Lined", &kLinedBase64, {'A', 'B', 'C', 'D'}, "QUJD\r\nRA=="},
    {"Empty", &Coding::BASE64, {}, ""},
};

class RecodeTest : public testing::TestWithParam<RecodeCase> {};

TEST_P(RecodeTest, EncodeThenDecode) {
  const RecodeCase& c = GetParam();
  Bytes buffer = c.bytes;
  BytesUtility::Encode(buffer, *c.coding);
  EXPECT_EQ(buffer, ToBytes(c.text));
  BytesUtility::Decode(buffer, *c.coding);
  EXPECT_EQ(buffer, c.bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, RecodeTest, testing::ValuesIn(kRecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A coding that always fails, to see the buffer states around a throwing coding.
class FailingCoding : public BaseCoding {
 public:
  void Encode(const std::vector<unsigned char>&, std::string&) const override {
    throw OstrelException(OstrelException::CODING);
  }
  void Decode(const std::string&, std::vector<unsigned char>&) const override {
    throw OstrelException(OstrelException::CODING);
  }
};

TEST(BytesUtilityRecode, FailingCodingLeavesEncodeUnchangedDecodeEmpty) {
  const FailingCoding failing;
  Bytes buffer = {1, 2, 3};
  ExpectThrowsItem([&] { BytesUtility::Encode(buffer, failing); }, OstrelException::CODING);
  EXPECT_EQ(buffer, (Bytes{1, 2, 3}));
  ExpectThrowsItem([&] { BytesUtility::Decode(buffer, failing); }, OstrelException::CODING);
  EXPECT_TRUE(buffer.empty());

  Bytes not_hex = ToBytes("12G4");
  ExpectThrowsItem([&] { BytesUtility::Decode(not_hex, Coding::HEX); }, OstrelException::CODING,
                   "[HEX\xbd\xe2\xc2\xeb\xca\xb1\xd3\xf6\xb5\xbd\xb7\xc7\xb7\xa8\xd7\xd6\xb7\xfb"
                   "G]");
  EXPECT_TRUE(not_hex.empty());
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
