// ostrel hex and base64 on inputs larger than the tool's blocks: the same bytes as the
// library's codings on the whole input and as coreutils' base64, strict decoding that
// names the right offset on either side of a block border, and -o that replaces its file
// only on success.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "tool_test_util.h"

namespace {

using OstrelSDK::Common::Base64Coding;
using OstrelSDK::Common::HexCoding;
using tool_test::Contains;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;

// The tool reads its input in blocks of this many bytes (Base64 encoding: the multiple
// of 3 below it); sizes around its multiples cross the borders.
constexpr std::size_t kBlock = std::size_t{256} * 1024;

class OstrelCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_codec_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Writes text to a file of the test's folder and returns its path.
  std::string File(const std::string& name, const std::string& text) const {
    tool_test::WriteText(Path(name), text);
    return Path(name);
  }

  // Runs the tool with arguments, its standard input from the file input ("" for none),
  // through a pipe (cat) when piped, so that reads come short.
  Result Tool(const std::string& arguments, const std::string& input = "",
              bool piped = false) const {
    std::string command = "LC_ALL=C.UTF-8 " + kTool + " " + arguments;
    if (!input.empty())
      command = piped ? "cat " + input + " | " + command : command + " < " + input;
    return tool_test::Run(command);
  }

  std::string RandomBytes(std::size_t n) {
    std::string bytes(n, '\0');
    for (char& b : bytes) b = static_cast<char>(random_());
    return bytes;
  }

  // The names in the test's folder, for checks that nothing was left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
  std::mt19937 random_{20261225};
};

// Input sizes at and around the block borders, and a few small ones.
const std::size_t kSizes[] = {0,
                              1,
                              2,
                              3,
                              57,
                              kBlock - 2,
                              kBlock - 1,
                              kBlock,
                              kBlock + 1,
                              2 * kBlock - 1,
                              2 * kBlock + 5,
                              3 * kBlock + 100001};

TEST_F(OstrelCodecTest, Base64EncodeMatchesCoreutilsInEveryWrapAndRoundTrips) {
  for (const std::size_t n : kSizes) {
    const std::string bin = File("in.bin", RandomBytes(n));
    for (const char* wrap : {"0", "1", "3", "64", "76", "77", "300000", "400000"}) {
      SCOPED_TRACE("size " + std::to_string(n) + " -w " + std::string(wrap));
      const Result ours = Tool("base64 encode -w " + std::string(wrap) + " " + bin);
      ASSERT_EQ(ours.status, 0) << ours.err;
      const Result theirs = tool_test::Run("base64 -w " + std::string(wrap) + " " + bin);
      // coreutils ends -w 0 output without a line break; ostrel ends every text with one.
      const std::string expected =
          std::string(wrap) == "0" && n != 0 ? theirs.out + "\n" : theirs.out;
      ASSERT_EQ(ours.out, expected);
      // The same text from a pipe, which the tool reads in short pieces.
      const Result piped = Tool("base64 encode -w " + std::string(wrap), bin, true);
      ASSERT_EQ(piped.out, ours.out);
    }
    // coreutils reads ours back, and we read coreutils' text (LF and CR LF lines).
    const Result back =
        tool_test::Run(kTool + " base64 encode " + bin + " | base64 -d | cmp - " + bin);
    EXPECT_EQ(back.status, 0) << "size " << n << ": " << back.out << back.err;
    const Result crlf = tool_test::Run(kTool + " base64 encode --crlf " + bin + " | " + kTool +
                                       " base64 decode | cmp - " + bin);
    EXPECT_EQ(crlf.status, 0) << "size " << n << ": " << crlf.out << crlf.err;
    const Result ours_reads =
        tool_test::Run("base64 " + bin + " | " + kTool + " base64 decode | cmp - " + bin);
    EXPECT_EQ(ours_reads.status, 0) << "size " << n << ": " << ours_reads.out << ours_reads.err;
  }
}

TEST_F(OstrelCodecTest, CrlfLinesAreThoseOfLfWithCarriageReturns) {
  const std::string bin = File("in.bin", RandomBytes(kBlock + 7));
  const Result lf = Tool("base64 encode " + bin);
  const Result crlf = Tool("base64 encode --crlf " + bin);
  ASSERT_EQ(crlf.status, 0) << crlf.err;
  std::string expected;
  for (const char c : lf.out) {
    if (c == '\n') expected += '\r';
    expected += c;
  }
  EXPECT_EQ(crlf.out, expected);
  EXPECT_EQ(lf.out.find('\r'), std::string::npos);
  EXPECT_EQ(lf.out.substr(76, 1), "\n");
}

TEST_F(OstrelCodecTest, HexEncodeMatchesTheLibraryOnTheWholeInput) {
  struct Layout {
    char sep;
    int line_bytes;
  };
  const Layout layouts[] = {{0, 0},     {':', 0}, {0, 16},     {':', 16},
                            {'-', 100}, {':', 1}, {0, 300000}, {':', 300000}};
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, kBlock - 1, kBlock,
                              kBlock + 1, 2 * kBlock + 3}) {
    const std::string bytes = RandomBytes(n);
    const std::string bin = File("in.bin", bytes);
    for (const Layout& layout : layouts) {
      SCOPED_TRACE("size " + std::to_string(n) + " sep " + std::to_string(layout.sep) + " line " +
                   std::to_string(layout.line_bytes));
      std::string arguments = "hex encode --line-bytes " + std::to_string(layout.line_bytes);
      if (layout.sep != 0) arguments += std::string(" --sep ") + layout.sep;
      const Result ours = Tool(arguments + " " + bin);
      ASSERT_EQ(ours.status, 0) << ours.err;
      const HexCoding coding(layout.sep, layout.line_bytes);
      std::string expected = coding.Encode(std::vector<unsigned char>(bytes.begin(), bytes.end()));
      if (!expected.empty()) expected += '\n';
      ASSERT_EQ(ours.out, expected);
      // And back, from a pipe.
      const Result back = Tool(std::string("hex decode") + (layout.sep != 0 ? " --sep " : "") +
                                   (layout.sep != 0 ? std::string(1, layout.sep) : ""),
                               File("in.hex", ours.out), true);
      ASSERT_EQ(back.status, 0) << back.err;
      ASSERT_EQ(back.out, bytes);
    }
  }
}

TEST_F(OstrelCodecTest, HexDecodePairsDigitsAcrossBlockBordersAndSkips) {
  // One space in front puts every block border between the two digits of a byte.
  const std::string bytes = RandomBytes(2 * kBlock + 9);
  const HexCoding plain;
  const std::string hex = plain.Encode(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  for (const std::string& text :
       {" " + hex + "\n", "\r\n" + hex, hex.substr(0, 1) + "\n" + hex.substr(1)}) {
    const Result r = Tool("hex decode", File("in.hex", text), true);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, bytes);
  }
}

// A refused text: the offset in the message, whatever side of a border it lies.
struct Refusal {
  const char* name;
  const char* command;
  std::string text;
  std::string message;  // part of the error line
};

std::vector<Refusal> Refusals() {
  const std::string digits(2 * kBlock, 'A');  // "AA...": the bytes 0xAA
  const std::string groups(2 * kBlock, 'Q');  // "QQQQ...": whole groups
  const std::string before = groups.substr(0, kBlock - 1);
  return {
      {"HexOddDigit", "hex decode", "686\n",
       "odd number of hexadecimal digits: the digit at offset 2 has no pair"},
      {"HexOddAfterBlocks", "hex decode", digits + "1\n\n",
       "odd number of hexadecimal digits: the digit at offset " + std::to_string(2 * kBlock) +
           " has no pair"},
      {"HexOddCarriedOverABorder", "hex decode",
       digits.substr(0, kBlock - 1) + std::string(kBlock + 5, '\n'),
       "odd number of hexadecimal digits: the digit at offset " + std::to_string(kBlock - 2) +
           " has no pair"},
      {"HexBadCharacter", "hex decode", "0g", "not a hexadecimal digit at offset 1: 'g'"},
      {"HexBadAtBorder", "hex decode", digits.substr(0, kBlock) + "x" + digits,
       "not a hexadecimal digit at offset " + std::to_string(kBlock) + ": 'x'"},
      {"HexBadBeforeBorder", "hex decode", digits.substr(0, kBlock - 1) + "\x01" + digits,
       "not a hexadecimal digit at offset " + std::to_string(kBlock - 1) + ": byte 0x01"},
      {"Base64Foreign", "base64 decode", "QUJD!!!!", "not Base64: '!' at offset 4"},
      {"Base64Space", "base64 decode", "QUJD QUJD", "not Base64: ' ' at offset 4"},
      {"Base64HighByte", "base64 decode", "QUJ\xC3", "not Base64: byte 0xC3 at offset 3"},
      {"Base64ForeignAtBorder", "base64 decode", groups.substr(0, kBlock) + "*" + groups,
       "not Base64: '*' at offset " + std::to_string(kBlock)},
      {"Base64ForeignBeforeBorder", "base64 decode", before + "." + groups,
       "not Base64: '.' at offset " + std::to_string(kBlock - 1)},
      {"Base64PadFirst", "base64 decode", "=AAA", "misplaced '=' at offset 0"},
      {"Base64PadSecond", "base64 decode", "QUJDQ===", "misplaced '=' at offset 5"},
      {"Base64PadThenData", "base64 decode", "QQ=A", "misplaced '=' at offset 2"},
      {"Base64DataAfterPadding", "base64 decode",
       "QQ==QQ==", "text after the final '=' at offset 4"},
      {"Base64PadAfterBorder", "base64 decode", groups.substr(0, kBlock) + "Q=QQ",
       "misplaced '=' at offset " + std::to_string(kBlock + 1)},
      {"Base64Truncated", "base64 decode", "QUJDQ",
       "truncated group at offset 4: the text ends after 1 of its 4"},
      {"Base64TruncatedPad", "base64 decode", "QUJDQQ=\n",
       "truncated group at offset 4: the text ends after 3 of its 4"},
      // The open group begins two characters before the border and ends after it.
      {"Base64TruncatedAcrossBorder", "base64 decode", "\n\n" + groups.substr(0, kBlock - 1) + "\n",
       "truncated group at offset " + std::to_string(kBlock - 2) + ": the text ends after 3"},
  };
}

TEST_F(OstrelCodecTest, StrictDecodingRefusesWithTheOffset) {
  for (const Refusal& c : Refusals()) {
    SCOPED_TRACE(c.name);
    const std::string input = File("bad.txt", c.text);
    for (const bool piped : {false, true}) {
      const Result r = Tool(c.command, input, piped);
      EXPECT_EQ(r.status, 2) << r.err;
      EXPECT_TRUE(
          Contains(r.err, "ostrel: " + std::string(c.command) + ": standard input: " + c.message))
          << r.err;
    }
    // A named input is named.
    const Result named = Tool(std::string(c.command) + " " + input);
    EXPECT_TRUE(Contains(named.err, ": " + input + ": " + c.message)) << named.err;
  }
}

TEST_F(OstrelCodecTest, StrictDecodingAcceptsLineBreaksAndPadding) {
  struct Case {
    const char* name;
    const char* command;
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"Base64Lf", "base64 decode", "YWJj\nZA==\n", "abcd"},
      {"Base64CrLf", "base64 decode", "YWJj\r\nZA==\r\n", "abcd"},
      {"Base64BreakInsideGroup", "base64 decode", "YW\nJjZ\r\nGU=", "abcde"},
      {"Base64Empty", "base64 decode", "\n\n", ""},
      {"HexSeparatorAndBreaks", "hex decode --sep :", "68:65\r\n6c 6C:6f\n", "hello"},
      {"HexBreakInsidePair", "hex decode", "6\n8", "h"},
      {"HexNulIsTheDefaultSeparator", "hex decode",
       std::string("68\0"
                   "65",
                   5),
       "he"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Tool(c.command, File("in.txt", c.text));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.bytes);
  }
}

TEST_F(OstrelCodecTest, LenientDecodingIsTheLibrarysOnTheWholeText) {
  // Alphabet characters with line breaks, spaces, '=' and foreign characters here and
  // there, long enough for several blocks.
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string extras = "\r\n =!\t\x80";
  for (const unsigned rarity : {5u, 61u, 997u}) {
    std::string text(2 * kBlock + 13, 'A');
    for (char& c : text) {
      c = random_() % rarity == 0 ? extras[random_() % extras.size()]
                                  : alphabet[random_() % alphabet.size()];
    }
    SCOPED_TRACE("rarity " + std::to_string(rarity));
    const Result r = Tool("base64 decode --lenient", File("in.txt", text), true);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<unsigned char> expected = Base64Coding().Decode(text);
    EXPECT_EQ(r.out, std::string(expected.begin(), expected.end()));
  }
  const Result garbage = Tool("base64 decode --lenient", File("g.txt", "QUJD!!!!"));
  EXPECT_EQ(garbage.status, 0);
  EXPECT_EQ(garbage.out, std::string("ABC\0\0\0", 6));
}

TEST_F(OstrelCodecTest, RefusedInputLeavesTheOutputFileAsItWas) {
  const std::string keep = File("keep.bin", "what was there\n");
  ::chmod(keep.c_str(), 0640);
  struct Case {
    const char* command;
    std::string text;
  };
  // Refused in the first block, and after whole blocks have been written.
  const Case cases[] = {{"base64 decode", "QUJD!!!!"},
                        {"base64 decode", std::string(3 * kBlock, 'Q') + "QQ"},
                        {"hex decode", "686"},
                        {"hex decode", std::string(3 * kBlock, '0') + "g"}};
  const std::vector<std::string> before = {"bad.txt", "keep.bin"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string bad = File("bad.txt", c.text);
    const Result r = Tool(std::string(c.command) + " -o " + keep + " " + bad);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(tool_test::ReadText(keep), "what was there\n");
    EXPECT_EQ(Names(), before) << "a temporary file was left";
  }
  // Success replaces it, keeping its permissions.
  const Result good = Tool("base64 decode -o " + keep + " " + File("bad.txt", "YWJj\n"));
  EXPECT_EQ(good.status, 0) << good.err;
  EXPECT_EQ(tool_test::ReadText(keep), "abc");
  struct stat st {};
  ASSERT_EQ(::stat(keep.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Names(), before);
}

TEST_F(OstrelCodecTest, ATerminationSignalLeavesNoTemporaryFile) {
  // The tool waits on a pipe that stays open (its writer sleeps) with its temporary file
  // made; once the file shows, SIGTERM ends it.
  const std::string keep = File("out.txt", "kept\n");
  const std::string fifo = Path("in.fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string script =
      File("end.sh", "(printf 00; exec sleep 30) > " + fifo + " & writer=$!\n" + kTool +
                         " hex encode -o " + keep + " " + fifo + " & tool=$!\n" +
                         "i=0\n"
                         "while [ -z \"$(ls -A " +
                         dir_.string() +
                         " | grep '^[.]out[.]txt[.]')\" ] && "
                         "[ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
                         "kill -TERM $tool; wait $tool; echo $?; kill $writer\n");
  const Result r = tool_test::Run("sh " + script);
  EXPECT_EQ(r.out, "143\n") << r.err;  // 128 + SIGTERM: ended by the signal
  EXPECT_EQ(tool_test::ReadText(keep), "kept\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"end.sh", "in.fifo", "out.txt"}));
}

TEST_F(OstrelCodecTest, OutputThroughALinkOrToADeviceIsWrittenWhereItPoints) {
  const std::string target = File("target.txt", "old");
  const std::string link = Path("link.txt");
  std::filesystem::create_symlink(target, link);
  const std::string in = File("in.bin", "hello");
  const Result linked = Tool("hex encode -o " + link + " " + in);
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(tool_test::ReadText(target), "68656C6C6F\n");

  const Result null = Tool("base64 encode -o /dev/null " + in);
  EXPECT_EQ(null.status, 0) << null.err;
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST_F(OstrelCodecTest, WriteErrorsNameTheOutput) {
  const std::string in = File("in.bin", "hello");
  struct Case {
    std::string arguments;
    std::string named;
  };
  const Case cases[] = {
      {"base64 encode " + in + " > /dev/full", "ostrel: standard output: no space left: "},
      {"hex encode " + in + " > /dev/full", "ostrel: standard output: no space left: "},
      {"hex decode " + File("in.hex", "6869") + " > /dev/full",
       "ostrel: standard output: no space left: "},
      {"base64 encode -o /dev/full " + in, "ostrel: /dev/full: no space left: "},
      {"base64 decode -o " + Path("no/such/dir/out.bin") + " " + File("in.b64", "YWJj"),
       "ostrel: " + Path("no/such/dir/out.bin") + ": cannot write: "},
      {"hex encode " + Path("missing.bin"), "ostrel: " + Path("missing.bin") + ": cannot read: "},
      {"hex encode " + dir_.string(), "ostrel: " + dir_.string() + ": cannot read: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result r = Tool(c.arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.err, c.named)) << r.err;
  }
}

}  // namespace
