// The tool's language: English in a C.UTF-8 locale (no Chinese anywhere, whatever the
// library's own texts), Chinese from the zh_CN catalog in a zh_CN.UTF-8 locale.

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "tool_test_util.h"

namespace {

using tool_test::Contains;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

// Runs the tool with LANG alone choosing the locale.
Result InLocale(const std::string& lang, const std::string& arguments) {
  return tool_test::Run("env -u LC_ALL -u LC_MESSAGES -u LANGUAGE LANG=" + lang + " " + kTool +
                        " " + arguments);
}

// The first character of text beyond ASCII, or "" when there is none.
std::string FirstNonAscii(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return text.substr(i, 40);
  }
  return "";
}

class OstrelLanguageTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Fails rather than skips: without the locale the Chinese catalog is never read.
    const Result locales = tool_test::Run("locale -a");
    ASSERT_TRUE(Contains(locales.out, "zh_CN.utf8") || Contains(locales.out, "zh_CN.UTF-8"))
        << "the zh_CN.UTF-8 locale is missing (.ci/install-deps generates it):\n"
        << locales.out;
  }

  // Commands whose every line of output and error is the tool's: samples with ASCII
  // names, bad files, usage errors, help.
  static std::vector<std::string> Commands() {
    const std::string trust = "--ca " + kSamples + "/root.pem --untrusted " + kSamples +
                              "/intermediate.pem --crl " + kSamples + "/root.crl --crl " +
                              kSamples + "/intermediate.crl ";
    return {"verify -v " + trust + kSamples + "/valid.pem " + kSamples + "/revoked.pem " +
                kSamples + "/expired.pem",
            "crl show " + kSamples + "/intermediate.crl",
            "cert show " + kSamples + "/valid.pem " + kSamples + "/expired.pem",
            "cert show --json " + kSamples + "/valid.pem",
            "verify --json " + trust + kSamples + "/revoked.pem",
            "crl check --crl " + kSamples + "/intermediate.crl 1000 1001 zz",
            "cert show " + kSamples + "/make_pki.sh",
            "crl show " + kSamples + "/valid.pem",
            "cert show " + kSamples + "/missing.pem",
            "cert show " + kSamples,
            "frobnicate",
            "crl",
            "--help",
            "crl check --help",
            "verify"};
  }
};

TEST_F(OstrelLanguageTest, EnglishLocaleHasNoChineseText) {
  for (const std::string& arguments : Commands()) {
    SCOPED_TRACE(arguments);
    const Result r = InLocale("C.UTF-8", arguments);
    EXPECT_NE(r.out + r.err, "");
    EXPECT_EQ(FirstNonAscii(r.out), "") << r.out;
    EXPECT_EQ(FirstNonAscii(r.err), "") << r.err;
  }
}

TEST_F(OstrelLanguageTest, ChineseLocaleReadsTheCatalog) {
  const struct {
    std::string arguments;
    std::string shown;  // in standard output and error together
  } cases[] = {
      {"crl show " + kSamples + "/valid.pem", "黑名单编码格式错误: "},
      {"crl show " + kSamples + "/valid.pem", " (错误 -10012)\n"},
      {"crl show " + kSamples + "/valid.pem",
       ": 其 PEM 块 'CERTIFICATE'是证书: `ostrel cert show "},
      {"frobnicate", "未知命令 'frobnicate'"},
      {"frobnicate", "请尝试 'ostrel --help'。"},
      {"--help", "退出状态: 0 成功"},
      {"cert show " + kSamples + "/missing.pem", ": 无法读取: "},
      {"cert show /dev/zero", "/dev/zero: 无法读取: 这是一个字符设备"},
      {"cert show " + kSamples + "/valid.pem", "\n主题: CN=valid,O=Ostrel Sample,C=CN\n"},
      {"cert show " + kSamples + "/expired.pem", "有效性: 已过期于 2021-01-01 "},
      {"crl show " + kSamples + "/intermediate.crl", "\n本次更新: 2026-12-22 "},
      {"crl check --crl " + kSamples + "/intermediate.crl 1000 1001",
       "1000: 未列出\n1001: 已于 2026-12-22 "},
      {"verify --ca " + kSamples + "/root.pem --untrusted " + kSamples +
           "/intermediate.pem --crl " + kSamples + "/root.crl --crl " + kSamples +
           "/intermediate.crl " + kSamples + "/revoked.pem",
       "(序列号 1001): REVOKED: 已于 2026-12-22 "},
      {"crl check --help", "在 CRL 中查找序列号"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result chinese = InLocale("zh_CN.UTF-8", c.arguments);
    EXPECT_TRUE(Contains(chinese.out + chinese.err, c.shown)) << chinese.out << chinese.err;
    // The same command in English says something else, with the same status.
    const Result english = InLocale("C.UTF-8", c.arguments);
    EXPECT_FALSE(Contains(english.out + english.err, c.shown));
    EXPECT_EQ(chinese.status, english.status);
  }
}

// Text in UTF-8 as GBK bytes.
std::string ToGbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GBK", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::string out(utf8.size() * 2, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* at = out.data();
  std::size_t out_left = out.size();
  EXPECT_NE(iconv(cd, &in, &in_left, &at, &out_left), static_cast<std::size_t>(-1));
  iconv_close(cd);
  out.resize(out.size() - out_left);
  return out;
}

// In a GBK locale the catalog's messages and the library's own texts (GBK already) come
// out as GBK, not as UTF-8.
TEST_F(OstrelLanguageTest, GbkLocaleGetsGbkBytes) {
  const Result locales = tool_test::Run("locale -a");
  ASSERT_TRUE(Contains(locales.out, "zh_CN.gbk") || Contains(locales.out, "zh_CN.GBK"))
      << "the zh_CN.GBK locale is missing (.ci/install-deps generates it):\n"
      << locales.out;
  const struct {
    std::string arguments;
    std::string shown;  // in UTF-8; expected in GBK
  } cases[] = {
      {"crl show " + kSamples + "/valid.pem", "黑名单编码格式错误: "},
      {"crl check --crl " + kSamples + "/intermediate.crl 1000 1001", "1000: 未列出\n"},
      {"cert show " + kSamples + "/valid.pem", "\n主题: CN=valid,O=Ostrel Sample,C=CN\n"},
      {"frobnicate", "未知命令 'frobnicate'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Result gbk = InLocale("zh_CN.GBK", c.arguments);
    EXPECT_TRUE(Contains(gbk.out + gbk.err, ToGbk(c.shown))) << gbk.out << gbk.err;
    EXPECT_FALSE(Contains(gbk.out + gbk.err, c.shown));
  }
}

// Piped serials are answered on a path of their own, in the same words.
TEST_F(OstrelLanguageTest, PipedSerialsAreAnsweredInTheLanguageToo) {
  const std::string command = "printf '1001\\n1000\\n' | env -u LC_ALL -u LANGUAGE LANG=";
  const std::string check = " " + kTool + " crl check --crl " + kSamples + "/intermediate.crl";
  const Result chinese = tool_test::Run(command + "zh_CN.UTF-8" + check);
  EXPECT_EQ(chinese.status, 1) << chinese.err;
  EXPECT_TRUE(Contains(chinese.out, "1001: 已于 2026-12-22 06:27:15 ")) << chinese.out;
  EXPECT_TRUE(Contains(chinese.out, " 吊销 (keyCompromise)\n1000: 未列出\n")) << chinese.out;
  const Result english = tool_test::Run(command + "C.UTF-8" + check);
  EXPECT_TRUE(Contains(english.out, "1001: revoked on 2026-12-22 06:27:15 ")) << english.out;
  EXPECT_TRUE(Contains(english.out, " (keyCompromise)\n1000: not listed\n")) << english.out;
}

// JSON is read by programs: its texts stay English in every language.
TEST_F(OstrelLanguageTest, JsonTextsStayEnglish) {
  const Result r =
      InLocale("zh_CN.UTF-8", "verify --json --ca " + kSamples + "/root.pem --untrusted " +
                                  kSamples + "/intermediate.pem --crl " + kSamples +
                                  "/root.crl --crl " + kSamples + "/intermediate.crl " + kSamples +
                                  "/revoked.pem " + kSamples + "/expired.pem");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.out, "\"reason\": \"revoked on 2026-12-22T06:27:15Z (keyCompromise)\""))
      << r.out;
  EXPECT_TRUE(Contains(r.out, "\"reason\": \"expired on 2021-01-01T00:00:00Z\"")) << r.out;
  EXPECT_EQ(FirstNonAscii(r.out), "") << r.out;
}

}  // namespace
