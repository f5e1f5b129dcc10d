// The rebuilt path-validation suite (index.json written by pkigen): each case is run
// through `ostrel verify` and `openssl verify` with every file as its own option, and
// each tool's exit status is compared with the expected result.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

namespace tool_test {

struct Result {
  int status;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs command through the shell; standard error is captured separately.
Result Run(const std::string& command) {
  const std::string err_path =
      (std::filesystem::temp_directory_path() / ("pkits_err_" + std::to_string(::getpid())))
          .string();
  FILE* pipe = ::popen((command + " 2>" + err_path).c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  Result result{-1, "", ""};
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, got);
  const int status = ::pclose(pipe);
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  std::ifstream err(err_path, std::ios::binary);
  result.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
  std::filesystem::remove(err_path);
  return result;
}

}  // namespace tool_test

struct SuiteCase {
  std::string id;
  std::string title;
  bool valid;
  std::string anchor;
  std::vector<std::string> untrusted;
  std::vector<std::string> crls;
  std::string target;
  std::string openssl_wrong;  // why openssl is known to answer this case wrongly
};

std::string Path(const std::string& relative) {
  return std::string(OSTREL_PKITS_DIR) + "/" + relative;
}

// The PEM copy of an object, for openssl verify (whose -CAfile reads PEM only).
std::string PemPath(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  const std::size_t dot = relative.rfind('.');
  return Path("pem/" + relative.substr(slash + 1, dot - slash - 1) + ".pem");
}

const std::vector<SuiteCase>& Cases() {
  static const std::vector<SuiteCase> cases = [] {
    std::ifstream in(Path("index.json"));
    if (!in) throw std::runtime_error("no index.json in " OSTREL_PKITS_DIR);
    const json index = json::parse(in);
    std::vector<SuiteCase> out;
    for (const json& c : index.at("cases")) {
      out.push_back({c.at("id"), c.at("title"), c.at("valid"), c.at("anchor"),
                     c.at("untrusted").get<std::vector<std::string>>(),
                     c.at("crls").get<std::vector<std::string>>(), c.at("target"),
                     c.value("opensslWrong", std::string())});
    }
    return out;
  }();
  return cases;
}

std::string OstrelCommand(const SuiteCase& c) {
  std::string cmd = std::string(OSTREL_TOOL) + " verify --ca " + Path(c.anchor);
  for (const std::string& u : c.untrusted) cmd += " --untrusted " + Path(u);
  for (const std::string& r : c.crls) cmd += " --crl " + Path(r);
  return cmd + " " + Path(c.target);
}

std::string OpensslCommand(const SuiteCase& c) {
  std::string cmd =
      "openssl verify -crl_check_all -extended_crl -use_deltas -policy_check -policy anyPolicy"
      " -CAfile " +
      PemPath(c.anchor);
  for (const std::string& u : c.untrusted) cmd += " -untrusted " + PemPath(u);
  for (const std::string& r : c.crls) cmd += " -CRLfile " + PemPath(r);
  return cmd + " " + PemPath(c.target);
}

void PrintSummary(const std::string& tool, std::size_t agree,
                  const std::vector<std::string>& misses) {
  std::printf("%s agrees with the expected result on %zu of %zu cases\n", tool.c_str(), agree,
              Cases().size());
  for (const std::string& m : misses) std::printf("  %s\n", m.c_str());
}

std::string Describe(const SuiteCase& c, const tool_test::Result& r) {
  // The first line that reports an error, else the first line of output.
  const std::string text = r.out + r.err;
  std::size_t at = text.find("error");
  at = at == std::string::npos ? 0 : text.rfind('\n', at) + 1;
  const std::string first = text.substr(at, text.find('\n', at) - at);
  return c.id + " " + c.title + ": expected " + (c.valid ? "valid" : "invalid") + ", exit " +
         std::to_string(r.status) + " (" + first + ")";
}

// The fixtures are faithful where openssl is: it agrees on every case but those where it
// is known to go wrong.
TEST(PathValidationSuite, OpensslAgreesOutsideItsKnownFaults) {
  ASSERT_FALSE(Cases().empty());
  std::size_t agree = 0;
  std::vector<std::string> misses;
  for (const SuiteCase& c : Cases()) {
    SCOPED_TRACE(c.id + " " + c.title);
    const tool_test::Result r = tool_test::Run(OpensslCommand(c));
    const bool valid = r.status == 0;
    if (valid == c.valid) {
      ++agree;
      continue;
    }
    misses.push_back(Describe(c, r) +
                     (c.openssl_wrong.empty() ? "" : " [known: " + c.openssl_wrong + "]"));
    if (c.openssl_wrong.empty()) ADD_FAILURE() << Describe(c, r) << "\n" << OpensslCommand(c);
  }
  PrintSummary("openssl verify", agree, misses);
}

bool OstrelTakesUntrusted() {
  const tool_test::Result help = tool_test::Run(std::string(OSTREL_TOOL) + " verify --help");
  return (help.out + help.err).find("--untrusted") != std::string::npos;
}

TEST(PathValidationSuite, OstrelMatchesExpectedResults) {
  if (!OstrelTakesUntrusted()) GTEST_SKIP() << "ostrel verify has no --untrusted option yet";
  std::size_t agree = 0;
  std::size_t openssl_agree = 0;
  std::vector<std::string> misses;
  for (const SuiteCase& c : Cases()) {
    SCOPED_TRACE(c.id + " " + c.title);
    const tool_test::Result r = tool_test::Run(OstrelCommand(c));
    EXPECT_TRUE(r.status == 0 || r.status == 1) << Describe(c, r) << "\n" << r.err;
    if ((r.status == 0) == c.valid && r.status != 2) {
      ++agree;
    } else {
      misses.push_back(Describe(c, r));
      ADD_FAILURE() << Describe(c, r) << "\n" << OstrelCommand(c);
    }
    if ((tool_test::Run(OpensslCommand(c)).status == 0) == c.valid) ++openssl_agree;
  }
  PrintSummary("ostrel verify", agree, misses);
  std::printf("openssl verify agrees on %zu of %zu cases\n", openssl_agree, Cases().size());
}

}  // namespace
