// The inputs the commands refuse, and how they name them: a file that is not a
// certificate or a CRL said as what it is (with the openssl command that converts it),
// PKCS#7 bundles read as certificates, every error naming its file, control characters
// escaped and long labels cut. And input that could hurt the tool: a mapped file cut
// short while a command reads it (exit 2 naming it, never SIGBUS), devices, endless
// pipes, directories and huge sparse files (exit 2 at once, in little memory), files over
// the size limits, an index that is no index, a CRL or index replaced under a crl check
// that reads serials from a pipe, and one whose next update passes meanwhile.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli_test_util.h"
#include "crlindex/index_format.h"
#include "tool_test_util.h"

namespace {

using cli_test::CliFixture;
using cli_test::ReadJson;
using tool_test::Contains;
using tool_test::Fixture;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
const std::string kSamples = OSTREL_SAMPLES;

Result Ostrel(const std::string& arguments) {
  return tool_test::Run("LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments);
}

std::string Sample(const std::string& name) { return kSamples + "/" + name; }

// A word for the shell, whatever bytes it holds but a single quote.
std::string Sh(const std::string& word) { return "'" + word + "'"; }

// The first control character of text other than the line breaks that end its lines, as
// its code and place, or "".
std::string FirstControl(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) {
      return std::to_string(c) + " at " + std::to_string(i);
    }
  }
  return "";
}

// How a run of the tool ended.
struct Ended {
  int status = -1;  // exit status, or -1 when a signal ended it (or it ran out of time)
  int signal = 0;
  bool in_time = true;  // it ended before the deadline (it was killed otherwise)
  long peak_kib = 0;    // its peak resident memory
  std::string out;
  std::string err;
};

// The tool started on arguments, its standard input stdin_fd (/dev/null when -1), its
// output into files of dir.
class Started {
 public:
  Started(const std::vector<std::string>& arguments, const std::string& dir, int stdin_fd = -1)
      : out_(dir + "/run.out"), err_(dir + "/run.err") {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      const int in = stdin_fd >= 0 ? stdin_fd : open("/dev/null", O_RDONLY);
      dup2(in, STDIN_FILENO);
      dup2(open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
      dup2(open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
  }
  ~Started() {
    if (pid_ > 0) Wait(0);
  }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  // Waits at most seconds for the end (killing it then); its status, memory and output.
  Ended Wait(int seconds) {
    Ended ended;
    int status = 0;
    rusage usage{};
    for (int waited_ms = 0;; waited_ms += 10) {
      if (wait4(pid_, &status, WNOHANG, &usage) == pid_) break;
      if (waited_ms >= seconds * 1000) {
        ended.in_time = false;
        kill(pid_, SIGKILL);
        wait4(pid_, &status, 0, &usage);
        break;
      }
      usleep(10000);
    }
    pid_ = -1;
    if (WIFEXITED(status)) ended.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
    ended.peak_kib = usage.ru_maxrss;
    ended.out = tool_test::ReadText(out_);
    ended.err = tool_test::ReadText(err_);
    return ended;
  }

 private:
  pid_t pid_ = -1;
  std::string out_;
  std::string err_;
};

// Opens the named pipe for writing once the tool opened it for reading; -1 when it did
// not within ten seconds.
int OpenWhenRead(const std::string& fifo) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      fcntl(fd, F_SETFL, 0);
      return fd;
    }
    usleep(10000);
  }
  return -1;
}

class OstrelInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_input_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    signal(SIGPIPE, SIG_IGN);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Copy(const std::string& from, const std::string& name) const {
    std::filesystem::copy_file(from, Path(name), std::filesystem::copy_options::overwrite_existing);
    return Path(name);
  }
  std::string Fifo(const std::string& name) const {
    if (mkfifo(Path(name).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
    return Path(name);
  }
  Ended Launch(const std::vector<std::string>& arguments, int stdin_fd = -1) const {
    Started tool(arguments, dir_.string(), stdin_fd);
    return tool.Wait(60);
  }
  // The index of crl (signed by the sample's intermediate CA, or by ca with its key).
  std::string IndexOf(const std::string& crl, const std::string& name,
                      const std::vector<std::string>& trust) const {
    std::vector<std::string> arguments = {"crl", "index", "-o", Path(name)};
    arguments.insert(arguments.end(), trust.begin(), trust.end());
    arguments.push_back(crl);
    const Ended made = Launch(arguments);
    if (made.status != 0) throw std::runtime_error("crl index: " + made.err);
    return Path(name);
  }

  std::string Write(const std::string& name, const std::string& text) const {
    tool_test::WriteText(Path(name), text);
    return Path(name);
  }

  // An index of the sample intermediate's CRL whose thisUpdate is seconds, its checksum
  // made again: a header that reads but that no CRL time can be made of.
  std::string IndexWithThisUpdate(const std::string& name, std::int64_t seconds) const {
    const std::string good = Path(name + ".good");
    const Result made =
        Ostrel("crl index -o " + good + " --ca " + Sample("root.pem") + " --untrusted " +
               Sample("intermediate.pem") + " " + Sample("intermediate.crl"));
    EXPECT_EQ(made.status, 0) << made.err;
    std::vector<unsigned char> bytes = tool_test::ReadBytes(good);
    namespace f = ostrel::crlindex::format;
    EXPECT_GE(bytes.size(), f::kHeaderSize);
    std::memcpy(bytes.data() + f::kThisUpdateAt, &seconds, sizeof seconds);
    std::memset(bytes.data() + f::kChecksumAt, 0, 4);
    const std::uint32_t checksum = f::FileChecksum(bytes.data(), bytes.size());
    std::memcpy(bytes.data() + f::kChecksumAt, &checksum, sizeof checksum);
    return Write(name, std::string(bytes.begin(), bytes.end()));
  }

  std::filesystem::path dir_;
};

// Each kind of file given where a certificate or a CRL is read is said as what it is, in
// every command that reads one, and the command the message suggests makes a file the
// tool reads.
TEST_F(OstrelInputTest, RefusedFilesSayWhatTheyAreAndHowToConvertThem) {
  struct Case {
    const char* name;
    std::string file;
    bool certificate;     // read where certificates are expected, else where a CRL is
    std::string says;     // after "FILE: not a certificate: " (or "not a CRL: ")
    std::string convert;  // the command in backquotes, FILE for the file; "" for none
    std::string made;     // the file convert writes, which the tool then reads
  };
  const std::string crl_der = Fixture("ca.crl.der");
  const Case cases[] = {
      {"Text", CliFixture("in-notes.txt"), true,
       "it is text without a PEM block (a certificate in PEM starts with the line -----BEGIN "
       "CERTIFICATE-----)",
       "", ""},
      {"TextAsCrl", CliFixture("in-notes.txt"), false,
       "it is text without a PEM block (a CRL in PEM starts with the line -----BEGIN X509 "
       "CRL-----)",
       "", ""},
      {"Program", CliFixture("in-program"), true, "it is an ELF program or library", "", ""},
      {"ProgramAsCrl", CliFixture("in-program"), false, "it is an ELF program or library", "", ""},
      {"Pkcs12", CliFixture("in-bundle.p12"), true, "it is a PKCS#12 file; ",
       "openssl pkcs12 -in FILE -nokeys -out certs.pem", "certs.pem"},
      {"Pkcs12AsCrl", CliFixture("in-bundle.p12"), false,
       "it is a PKCS#12 file (keys and certificates)", "", ""},
      {"SignedPkcs7", CliFixture("in-signed.p7s"), true,
       "its PEM block 'PKCS7' is a signed PKCS#7 message, not a bundle of certificates only; ",
       "openssl pkcs7 -in FILE -print_certs -out certs.pem", "certs.pem"},
      {"Pkcs7WithACrl", CliFixture("in-with-crl.p7b"), true,
       "its PEM block 'PKCS7' is a PKCS#7 bundle that holds CRLs as well as certificates",
       "openssl pkcs7 -in FILE -print_certs -out bundle.pem", "bundle.pem"},
      {"Pkcs7AsCrl", CliFixture("in-with-crl.p7b"), false,
       "its PEM block 'PKCS7' is a PKCS#7 bundle; ",
       "openssl pkcs7 -in FILE -print_certs -out crls.pem", "crls.pem"},
      {"DerPkcs7WithoutCrlAsCrl", CliFixture("in-bundle.p7b.der"), false,
       "it is PKCS#7, and holds no CRL", "", ""},
      {"IndentedPem", CliFixture("in-indented.pem"), true,
       "the BEGIN line of its PEM block 'CERTIFICATE' (line 1) is indented",
       "sed 's/^[[:blank:]]*//' FILE > fixed.pem", "fixed.pem"},
      {"PrivateKey", CliFixture("in-key.pem"), true,
       "its PEM block 'PRIVATE KEY' is a private key (PKCS#8)", "", ""},
      {"DerPrivateKeyAsCrl", CliFixture("in-key.der"), false, "it is a private key (EC)", "", ""},
      {"PublicKey", CliFixture("in-public.pem"), true,
       "its PEM block 'PUBLIC KEY' is a public key alone", "", ""},
      {"Request", CliFixture("in-request.pem"), true,
       "its PEM block 'CERTIFICATE REQUEST' is a certificate signing request (CSR)", "", ""},
      {"CrlAsCertificate", Sample("intermediate.crl"), true,
       "its PEM block 'X509 CRL' is a CRL: ", "ostrel crl show FILE", ""},
      {"DerCrlAsCertificate", crl_der, true, "it is a CRL: ", "ostrel crl show FILE", ""},
      {"CertificateAsCrl", Sample("valid.pem"), false,
       "its PEM block 'CERTIFICATE' is a certificate: ", "ostrel cert show FILE", ""},
      {"DerCertificateAsCrl", Fixture("ec256.der"), false,
       "it is a certificate: ", "ostrel cert show FILE", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string item = c.certificate ? "not a certificate: " : "not a CRL: ";
    // Every command that reads the kind says the same.
    const std::vector<std::string> commands =
        c.certificate
            ? std::vector<std::string>{"cert show " + c.file,
                                       "verify --ca " + c.file + " " + Sample("valid.pem"),
                                       "verify --ca " + Sample("root.pem") + " --untrusted " +
                                           c.file + " " + Sample("valid.pem"),
                                       "verify " + c.file,
                                       "crl show --ca " + c.file + " " + Sample("root.crl")}
            : std::vector<std::string>{
                  "crl show " + c.file, "crl check --crl " + c.file + " 01",
                  "verify --ca " + Sample("root.pem") + " --crl " + c.file + " " +
                      Sample("valid.pem"),
                  "crl index -o " + Path("x.idx") + " --ca " + Sample("root.pem") + " " + c.file};
    std::string first;
    for (const std::string& command : commands) {
      SCOPED_TRACE(command);
      const Result r = Ostrel(command);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err.rfind("ostrel: " + c.file + ": " + item + c.says, 0), 0u) << r.err;
      std::string convert = c.convert;
      if (const std::size_t at = convert.find("FILE"); at != std::string::npos) {
        convert.replace(at, 4, c.file);
      }
      if (!convert.empty()) {
        EXPECT_TRUE(Contains(r.err, "`" + convert + "`")) << r.err;
      }
      EXPECT_TRUE(first.empty() || r.err == first) << r.err << first;
      first = r.err;
    }
    // From standard input: named so, and the command reads it there.
    const Result piped =
        tool_test::Run("LC_ALL=C.UTF-8 " + kTool + " " +
                       (c.certificate ? "cert show -" : "crl show -") + " < " + c.file);
    EXPECT_EQ(piped.status, 2);
    EXPECT_EQ(piped.err.rfind("ostrel: standard input: " + item + c.says, 0), 0u) << piped.err;
    if (!c.convert.empty()) {
      // openssl and sed read standard input without a file named; ostrel as "-".
      std::string convert = c.convert;
      const std::size_t in = convert.find(" -in FILE");
      if (in != std::string::npos) {
        convert.erase(in, 9);
      } else if (convert.rfind("ostrel ", 0) == 0) {
        convert.replace(convert.find("FILE"), 4, "-");
      } else {
        convert.erase(convert.find(" FILE"), 5);
      }
      EXPECT_TRUE(Contains(piped.err, "`" + convert + "`")) << piped.err;
    }
    if (c.made.empty()) continue;
    std::string convert = c.convert;
    convert.replace(convert.find("FILE"), 4, c.file);
    const Result ran =
        tool_test::Run("cd " + dir_.string() + " && " + convert +
                       (c.convert.rfind("openssl pkcs12", 0) == 0 ? " -passin pass:" : ""));
    ASSERT_EQ(ran.status, 0) << convert << "\n" << ran.err;
    const Result read = Ostrel((c.certificate ? "cert show " : "crl show ") + Path(c.made));
    EXPECT_NE(read.status, 2) << read.err;
    EXPECT_NE(read.out, "");
  }
}

// A certs-only PKCS#7, PEM or DER, is a bundle of certificates wherever one is read: its
// certificates in order, the same as the PEM files they came from.
TEST_F(OstrelInputTest, CertsOnlyPkcs7IsABundleOfCertificates) {
  const Result leaf = Ostrel("cert show --json " + Sample("valid.pem"));
  const Result intermediate = Ostrel("cert show --json " + Sample("intermediate.pem"));
  ASSERT_EQ(leaf.status, 0) << leaf.err;
  for (const std::string& bundle : {CliFixture("in-bundle.p7b"), CliFixture("in-bundle.p7b.der")}) {
    SCOPED_TRACE(bundle);
    const Result shown = Ostrel("cert show --json " + bundle);
    EXPECT_EQ(shown.status, 0) << shown.err;
    const cli_test::JsonFields json = ReadJson(shown.out);
    ASSERT_TRUE(json.parsed) << json.error;
    EXPECT_EQ(json["certificates.0.sha256_fingerprint"],
              ReadJson(leaf.out)["certificates.0.sha256_fingerprint"]);
    EXPECT_EQ(json["certificates.1.sha256_fingerprint"],
              ReadJson(intermediate.out)["certificates.0.sha256_fingerprint"]);
    EXPECT_EQ(json["certificates.1.index"], "2");
    EXPECT_FALSE(json.Has("certificates.2.index"));

    // As CERT (the leaf and its intermediate), as --untrusted, and the root as --ca.
    const std::string crls =
        " --crl " + Sample("root.crl") + " --crl " + Sample("intermediate.crl");
    for (const std::string& arguments : {"--ca " + Sample("root.pem") + crls + " " + bundle,
                                         "--ca " + CliFixture("in-root.p7b") + " --untrusted " +
                                             bundle + crls + " " + Sample("valid.pem")}) {
      const Result verified = Ostrel("verify " + arguments);
      EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
      EXPECT_TRUE(Contains(verified.out, ": CN=valid,O=Ostrel Sample,C=CN (serial 1000): OK: "))
          << verified.out;
    }
    const Result crl = Ostrel("crl show --ca " + CliFixture("in-root.p7b") + " --untrusted " +
                              bundle + " " + Sample("intermediate.crl"));
    EXPECT_EQ(crl.status, 0) << crl.err;
    EXPECT_EQ(crl.err, "");
  }
}

// Whatever is wrong with a file, in whichever place a command takes it, the error line
// starts with the file's name: unreadable, of another kind, malformed, an entry of a CRL
// that does not read, an index whose header does not make a CRL.
TEST_F(OstrelInputTest, EveryErrorNamesItsFile) {
  const std::string valid = Sample("valid.pem");
  const std::string root = Sample("root.pem");
  const std::string crl = Sample("intermediate.crl");
  const std::string trust = "--ca " + root + " --untrusted " + Sample("intermediate.pem");
  const std::string out = Path("out.idx");
  // Where each kind of input is read, FILE standing for it.
  const std::vector<std::string> certificate_places = {
      "cert show FILE",
      "cert show --json FILE",
      "cert show --format library FILE",
      "verify FILE",
      "verify --ca FILE " + valid,
      "verify --ca " + root + " --untrusted FILE " + valid,
      "crl show --ca FILE " + crl,
      "crl show --ca " + root + " --untrusted FILE " + crl,
      "crl check --ca FILE --crl " + crl + " 1000",
      "crl index -o " + out + " --ca FILE " + crl};
  const std::vector<std::string> crl_places = {"crl show FILE",
                                               "crl show --json FILE",
                                               "crl check --crl FILE 01",
                                               "crl check --store simple --crl FILE 01",
                                               "crl check --json --crl FILE 01",
                                               "verify --ca " + root + " --crl FILE " + valid,
                                               "crl index -o " + out + " " + trust + " FILE"};
  const std::vector<std::string> index_places = {"crl check --crl-index FILE 01",
                                                 "verify " + trust + " --crl-index FILE " + valid};
  // verify makes a CRL of an index's header; crl check answers from the entries alone.
  const std::vector<std::string> index_header_places = {"verify " + trust + " --crl-index FILE " +
                                                        valid};
  // The CRL's first entry has a revocation date in the 13th month (and its signature no
  // longer verifies: it is read without --ca).
  const std::vector<std::string> entry_places = {
      "crl show FILE", "crl show --json FILE", "crl check --crl FILE 01",
      "crl check --store simple --crl FILE 01", "verify --ca " + root + " --crl FILE " + valid};

  const std::string cert_der = tool_test::ReadText(Fixture("ec256.der"));
  const std::string crl_der = tool_test::ReadText(Fixture("ca.crl.der"));
  std::filesystem::create_directories(Path("folder"));
  struct Input {
    const char* name;
    std::string file;
    const std::vector<std::string>* places;
  };
  const Input inputs[] = {
      {"Missing", Path("missing"), &certificate_places},
      {"MissingCrl", Path("missing"), &crl_places},
      {"MissingIndex", Path("missing"), &index_places},
      {"Folder", Path("folder"), &crl_places},
      {"Empty", Write("empty", ""), &certificate_places},
      {"EmptyCrl", Path("empty"), &crl_places},
      {"Text", CliFixture("in-notes.txt"), &certificate_places},
      {"TextAsCrl", CliFixture("in-notes.txt"), &crl_places},
      {"TextAsIndex", CliFixture("in-notes.txt"), &index_places},
      {"Program", CliFixture("in-program"), &certificate_places},
      {"Pkcs12", CliFixture("in-bundle.p12"), &certificate_places},
      {"Pkcs7WithACrl", CliFixture("in-with-crl.p7b"), &certificate_places},
      {"SignedPkcs7AsCrl", CliFixture("in-signed.p7s"), &crl_places},
      {"Key", CliFixture("in-key.pem"), &certificate_places},
      {"Request", CliFixture("in-request.pem"), &crl_places},
      {"CrlAsCertificate", crl, &certificate_places},
      {"CertificateAsCrl", valid, &crl_places},
      {"CrlAsIndex", crl, &index_places},
      {"CutCertificate", Write("cut.der", cert_der.substr(0, cert_der.size() / 2)),
       &certificate_places},
      {"CutCrl", Write("cut.crl", crl_der.substr(0, crl_der.size() / 2)), &crl_places},
      {"BigLabel", CliFixture("in-big-label.pem"), &certificate_places},
      {"BadEntry", Fixture("bad_time.crl"), &entry_places},
      {"IndexTimeBeyondYear9999", IndexWithThisUpdate("late.idx", 253402300800),
       &index_header_places},
      {"IndexTimeBeforeYear0", IndexWithThisUpdate("early.idx", -62167219201),
       &index_header_places},
  };
  for (const Input& input : inputs) {
    for (std::string place : *input.places) {
      place.replace(place.find("FILE"), 4, input.file);
      SCOPED_TRACE(std::string(input.name) + ": " + place);
      const Result r = Ostrel(place);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      // A note that the CRL's signature is not checked may come first.
      const std::string err =
          r.err.rfind("ostrel: note: ", 0) == 0 ? r.err.substr(r.err.find('\n') + 1) : r.err;
      EXPECT_EQ(err.rfind("ostrel: " + input.file + ": ", 0), 0u) << r.err;
      EXPECT_FALSE(Contains(err, "\nostrel: ")) << "one error line: " << r.err;
      EXPECT_FALSE(std::filesystem::exists(out));
    }
  }
}

// File names, PEM labels and serials typed or piped are echoed with their control
// characters escaped, and a label of any length is cut.
TEST_F(OstrelInputTest, ControlCharactersAreEscapedAndLongLabelsCut) {
  const std::string newline = Path("two\nlines.pem");
  std::filesystem::copy_file(CliFixture("in-notes.txt"), newline);
  const std::string escape = Path("red\x1b[31m.pem");
  std::filesystem::copy_file(Sample("valid.pem"), escape);
  const std::string c1 = Path(
      "csi\xc2\x9b"
      "2J.crl");
  std::filesystem::copy_file(CliFixture("in-notes.txt"), c1);
  const std::string label =
      Write("label.pem", "-----BEGIN X\x1b[2JY\x7f-----\nAAAA\n-----END X\x1b[2JY\x7f-----\n");
  const std::string crl = Sample("intermediate.crl");
  struct Case {
    const char* name;
    std::string command;
    bool to_stdout;     // the echo is in the answer, not in an error
    std::string shown;  // what the output holds in place of the raw bytes
  };
  const Case cases[] = {
      {"NewlineInAFileName", "cert show " + Sh(newline), false, Path("two\\nlines.pem") + ": "},
      {"NewlineInACrlName", "crl show " + Sh(newline), false, Path("two\\nlines.pem") + ": "},
      {"NewlineInACrlOfVerify",
       "verify --ca " + Sample("root.pem") + " --crl " + Sh(newline) + " " + Sample("valid.pem"),
       false, Path("two\\nlines.pem") + ": "},
      {"EscapeInAVerdict",
       "verify --no-crl-check --ca " + Sample("root.pem") + " --untrusted " +
           Sample("intermediate.pem") + " " + Sh(escape),
       true, Path("red\\x1b[31m.pem") + ": CN=valid,"},
      {"EscapeInCertShow", "cert show " + Sh(escape), true,
       Path("red\\x1b[31m.pem") + ", certificate 1:\n"},
      {"EscapeInASuggestedCommand", "crl show " + Sh(escape), false,
       "`ostrel cert show '" + Path("red\\x1b[31m.pem") + "'`"},
      {"NewlineInACodingsInput", "hex encode " + Sh(Path("no\nsuch")), false,
       Path("no\\nsuch") + ": cannot read: "},
      {"EscapeInAnOptionValue", "verify --at " + Sh("x\x1b[2J") + " " + Sample("valid.pem"), false,
       "--at: not a time: x\\x1b[2J "},
      {"EscapeInAnOutputName",
       "hex encode -o " + Sh(Path("no\x1b[2Jdir") + "/out") + " " + Sample("valid.pem"), false,
       Path("no\\x1b[2Jdir") + "/out: "},
      {"C1ControlInAFileName", "crl check --crl " + Sh(c1) + " 01", false,
       Path("csi\\xc2\\x9b2J.crl") + ": "},
      {"ControlsInAPemLabel", "cert show " + label, false, "PEM block 'X\\x1b[2JY\\x7f' "},
      {"ControlsInAPemLabelAsCrl", "crl show " + label, false, "PEM block 'X\\x1b[2JY\\x7f' "},
      {"EscapeInAPipedSerial", "crl check --crl " + crl + " < " + Write("serials", "ab\x1b[2Jcd\n"),
       false, "'ab\\x1b[2Jcd': not a serial number: "},
      {"EscapeInATypedSerial", "crl check --crl " + crl + " " + Sh("ab\x1b[2Jcd"), false,
       "'ab\\x1b[2Jcd': not a serial number: "},
      {"LabelOf100000Characters", "cert show " + CliFixture("in-big-label.pem"), false,
       "PEM block '" + std::string(64, 'L') + "...' (100000 characters) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Ostrel(c.command);
    const std::string& echoed = c.to_stdout ? r.out : r.err;
    EXPECT_TRUE(Contains(echoed, c.shown)) << echoed;
    EXPECT_EQ(FirstControl(r.err), "") << r.err;
    if (c.to_stdout) {
      EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_LT(r.err.size(), 1000u) << "the label is cut";
    }
  }
}

// JSON holds the names of files as they are (its strings escape control characters
// themselves) where the text shows them escaped: verify's CERT, the CRLs and indexes its
// answers name, and a CERT that cannot be read.
TEST_F(OstrelInputTest, JsonHoldsFileNamesAsTheyAre) {
  const std::string leaf = Path("leaf\n1.pem");
  std::filesystem::copy_file(Sample("valid.pem"), leaf);
  const std::string crl = Path("list\x1b[2J.crl");
  std::filesystem::copy_file(Sample("intermediate.crl"), crl);
  const std::string index = Path("root\x7f.idx");
  const Result made = Ostrel("crl index -o " + Sh(index) + " --ca " + Sample("root.pem") + " " +
                             Sample("root.crl"));
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string missing = Path("gone\tfile.pem");
  const std::string arguments = "--ca " + Sample("root.pem") + " --untrusted " +
                                Sample("intermediate.pem") + " --crl " + Sh(crl) + " --crl-index " +
                                Sh(index) + " " + Sh(leaf) + " " + Sh(missing);

  const Result json = Ostrel("verify --json " + arguments);
  EXPECT_EQ(json.status, 2) << json.err;
  const nlohmann::json answers = nlohmann::json::parse(json.out).at("certificates");
  ASSERT_EQ(answers.size(), 2u) << json.out;
  EXPECT_EQ(answers[0].at("file"), leaf);
  EXPECT_EQ(answers[0].at("verdict"), "ok");
  const nlohmann::json& path = answers[0].at("path");
  EXPECT_EQ(path.at(0).at("revocation").at("crls").at(0).at("file"), crl);
  EXPECT_EQ(path.at(1).at("revocation").at("crls").at(0).at("file"), index);
  EXPECT_EQ(answers[1].at("file"), missing);
  EXPECT_TRUE(answers[1].contains("error")) << json.out;

  const Result text = Ostrel("verify -v " + arguments);
  EXPECT_EQ(text.status, 2);
  EXPECT_EQ(FirstControl(text.out), "") << text.out;
  EXPECT_EQ(FirstControl(text.err), "") << text.err;
  for (const std::string& shown :
       {Path("leaf\\n1.pem") + ": ", "CRL " + Path("list\\x1b[2J.crl") + ": ",
        "CRL " + Path("root\\x7f.idx") + ": "}) {
    EXPECT_TRUE(Contains(text.out, shown)) << shown << "\n" << text.out;
  }
  EXPECT_TRUE(Contains(text.err, Path("gone\\tfile.pem") + ": ")) << text.err;
}

// A CRL of the fixture CA made by openssl ca in dir, as name, of the database lines given
// (its index.txt), and with the update times given (YYYYMMDDHHMMSSZ; "": openssl's own);
// its path.
std::string CaCrl(const std::string& dir, const std::string& name, const std::string& database,
                  const std::string& this_update = "", const std::string& next_update = "") {
  std::ofstream(dir + "/ca.cnf") << "[ca]\ndefault_ca = fixture\n[fixture]\ndatabase = index.txt\n"
                                    "certificate = "
                                 << Fixture("ca.pem") << "\nprivate_key = " << Fixture("ca.key")
                                 << "\ndefault_md = sha256\ndefault_crl_days = 36500\n"
                                    "crlnumber = crlnumber\nunique_subject = no\n";
  std::ofstream(dir + "/crlnumber") << "01\n";
  std::ofstream(dir + "/index.txt") << database;
  std::string command = "cd " + dir + " && openssl ca -config ca.cnf -gencrl -out " + name;
  if (!this_update.empty()) command += " -crl_lastupdate " + this_update;
  if (!next_update.empty()) command += " -crl_nextupdate " + next_update;
  const tool_test::Result made = tool_test::Run(command);
  if (made.status != 0) throw std::runtime_error("openssl ca: " + made.err);
  return dir + "/" + name;
}

// A CRL of the fixture CA listing count serials (from 0x100000 up), made by openssl ca in
// dir; its path.
std::string LargeCrl(const std::string& dir, int count) {
  std::string database;
  char line[128];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "R\t991231235959Z\t250102030405Z\t%X\tunknown\t/CN=x\n",
                  0x100000 + i);
    database += line;
  }
  return CaCrl(dir, "large.crl", database);
}

// The time as openssl ca takes it (YYYYMMDDHHMMSSZ) and as --at does (RFC 3339).
std::string CaTime(std::time_t at) {
  tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%SZ", &parts);
  return text;
}
std::string AtTime(std::time_t at) {
  tm parts{};
  gmtime_r(&at, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

const std::vector<std::string> kSampleTrust = {"--ca", kSamples + "/root.pem", "--untrusted",
                                               kSamples + "/intermediate.pem"};

// Each command blocks reading a named pipe after it has mapped the file; the file is cut
// short then, and the pipe given what the command waits for. Whatever the command was to
// read next of the file, it says the file changed: exit 2, no answer, never a signal.
TEST_F(OstrelInputTest, AFileCutShortWhileMappedIsAnErrorNotACrash) {
  const std::string root = kSamples + "/root.pem";
  const std::string leaf = kSamples + "/revoked.pem";
  const std::string crl_pem = kSamples + "/intermediate.crl";
  const std::string crl_der = Path("intermediate.der");
  ASSERT_EQ(tool_test::Run("openssl crl -in " + crl_pem + " -outform DER -out " + crl_der).status,
            0);
  const std::string index = IndexOf(crl_pem, "intermediate.idx", kSampleTrust);
  // Large enough that verify checks its signature on a thread of its own while its
  // entries load.
  const std::string large_dir = Path("large");
  std::filesystem::create_directories(large_dir);
  const std::string large = LargeCrl(large_dir, 50500);
  const struct {
    const char* name;
    std::string file;                    // cut short while the command waits on the pipe
    std::vector<std::string> arguments;  // "PIPE" stands for the pipe
    std::string fed;                     // what the pipe gives
  } cases[] = {
      {"CheckPem",
       crl_pem,
       {"crl", "check", "--store", "map", "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", "CUT", "1001"},
       root},
      {"CheckDer",
       crl_der,
       {"crl", "check", "--store", "map", "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", "CUT", "1001"},
       root},
      // The index's mapping is read as the answer is made: none goes out.
      {"CheckIndex",
       index,
       {"crl", "check", "--crl-index", "CUT", "--crl", "PIPE", "1001"},
       kSamples + "/root.crl"},
      {"Index",
       crl_der,
       {"crl", "index", "-o", Path("out.idx"), "--ca", "PIPE", "--untrusted",
        kSamples + "/intermediate.pem", "CUT"},
       root},
      {"VerifyCrl",
       crl_pem,
       {"verify", "--ca", root, "--untrusted", kSamples + "/intermediate.pem", "--crl",
        kSamples + "/root.crl", "--crl", "CUT", "PIPE"},
       leaf},
      {"VerifyLargeCrl",
       large,
       {"verify", "--ca", Fixture("ca.pem"), "--crl", "CUT", "PIPE"},
       cli_test::CliFixture("dst-01.pem")},
      {"VerifyIndex",
       index,
       {"verify", "--ca", root, "--untrusted", kSamples + "/intermediate.pem", "--crl",
        kSamples + "/root.crl", "--crl-index", "CUT", "PIPE"},
       leaf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string cut = Copy(c.file, std::string("cut-") + c.name);
    const std::string fifo = Fifo(std::string("pipe-") + c.name);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "CUT") argument = cut;
      if (argument == "PIPE") argument = fifo;
    }
    Started tool(arguments, dir_.string());
    const int fd = OpenWhenRead(fifo);
    ASSERT_GE(fd, 0) << tool.Wait(1).err;
    ASSERT_EQ(truncate(cut.c_str(), 0), 0);
    const std::string fed = tool_test::ReadText(c.fed);
    ASSERT_EQ(write(fd, fed.data(), fed.size()), static_cast<ssize_t>(fed.size()));
    close(fd);
    const Ended ended = tool.Wait(60);
    EXPECT_EQ(ended.signal, 0);
    EXPECT_EQ(ended.status, 2) << ended.err;
    EXPECT_TRUE(Contains(ended.err, "ostrel: " + cut + " changed while it was read\n"))
        << ended.err;
    EXPECT_EQ(ended.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(Path("out.idx")));
}

// Inputs no command can use, each refused at once naming it (exit 2), in little memory:
// a device that never ends, a pipe whose writer never stops, a directory, a sparse file
// of 3 GiB, as a file operand and as standard input.
TEST_F(OstrelInputTest, EndlessHugeAndWrongKindsOfInputAreRefusedAtOnce) {
  const std::string root = kSamples + "/root.pem";
  const std::string valid = kSamples + "/valid.pem";
  const std::string sparse = Path("sparse");
  {
    const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);
    close(fd);
  }
  const std::string empty_dir = Path("empty");
  std::filesystem::create_directories(empty_dir);
  const std::string fifo = Fifo("endless");
  // The writer holds the pipe open for reading too, so that it never waits for a reader
  // (nor ends when one goes): killed at the end.
  const pid_t writer = fork();
  if (writer == 0) {
    const int fd = open(fifo.c_str(), O_RDWR);
    const std::vector<char> zeros(1 << 16, 0);
    for (;;) {
      if (write(fd, zeros.data(), zeros.size()) < 0) _exit(0);
    }
  }
  const std::vector<std::vector<std::string>> commands = {
      {"cert", "show", "X"},
      {"crl", "show", "X"},
      {"crl", "check", "--crl", "X", "01"},
      {"crl", "check", "--crl-index", "X", "01"},
      {"verify", "--ca", root, "X"},
      {"verify", "--ca", root, "--crl", "X", valid},
      {"verify", "--ca", root, "--crl-index", "X", valid},
      {"verify", "--ca", "X", valid},
      {"verify", "--ca", root, "--untrusted", "X", valid},
  };
  const struct {
    const char* name;
    std::string path;
    bool as_stdin;     // given as "-", the path open on standard input
    const char* says;  // what the error says it is, when it says
  } inputs[] = {
      {"Device", "/dev/zero", false, "character device"},
      {"EndlessPipe", fifo, false, ""},
      {"Directory", empty_dir, false, "irectory"},
      {"Sparse", sparse, false, ""},
      {"DeviceOnStdin", "/dev/zero", true, ""},
      {"PipeOnStdin", fifo, true, ""},
      {"SparseOnStdin", sparse, true, ""},
      {"DirectoryOnStdin", empty_dir, true, "irectory"},
  };
  for (const auto& input : inputs) {
    for (const std::vector<std::string>& command : commands) {
      std::vector<std::string> arguments = command;
      bool index = false;
      for (std::string& argument : arguments) {
        index = index || argument == "--crl-index";
        if (argument == "X") argument = input.as_stdin ? "-" : input.path;
      }
      // An index is mapped: never standard input.
      if (input.as_stdin && index) continue;
      std::string line;
      for (const std::string& argument : arguments) line += argument + " ";
      SCOPED_TRACE(std::string(input.name) + ": " + line);
      const int in = input.as_stdin ? open(input.path.c_str(), O_RDONLY) : -1;
      Started tool(arguments, dir_.string(), in);
      if (in >= 0) close(in);
      const Ended ended = tool.Wait(5);
      EXPECT_TRUE(ended.in_time);
      EXPECT_EQ(ended.status, 2) << ended.err;
      EXPECT_TRUE(Contains(ended.err, input.as_stdin ? "standard input" : input.path)) << ended.err;
      EXPECT_TRUE(Contains(ended.err, input.says)) << ended.err;
      EXPECT_LT(ended.peak_kib, 256 * 1024);
      EXPECT_EQ(ended.out, "");
    }
  }
  kill(writer, SIGKILL);
  waitpid(writer, nullptr, 0);
}

TEST_F(OstrelInputTest, FilesOverTheSizeLimitsAreRefusedNamingTheLimit) {
  const std::string bundle = Path("bundle.pem");
  tool_test::WriteText(bundle, tool_test::ReadText(kSamples + "/root.pem") +
                                   tool_test::ReadText(kSamples + "/intermediate.pem"));
  const auto size_of = [](const std::string& path) {
    return std::to_string(std::filesystem::file_size(path));
  };
  const std::string crl = kSamples + "/intermediate.crl";
  const auto der_size_of = [](const std::string& pem) {
    return std::stoul(tool_test::Run("openssl x509 -in " + pem + " -outform DER | wc -c").out);
  };
  const std::string der_size = std::to_string(der_size_of(kSamples + "/root.pem"));
  // The larger of the two: the limit both are within.
  const std::string larger = std::to_string(
      std::max(der_size_of(kSamples + "/root.pem"), der_size_of(kSamples + "/intermediate.pem")));
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::string err;  // part of standard error
  } cases[] = {
      {"BundleOverItsLimit",
       {"cert", "show", "--max-bundle-size", "1K", bundle},
       2,
       bundle + ": the file is " + size_of(bundle) +
           " bytes, more than --max-bundle-size allows (1024)"},
      {"CertificateOverItsLimit",
       {"cert", "show", "--max-cert-size", "100", bundle},
       2,
       bundle + ": certificate 1 is " + der_size +
           " bytes, more than --max-cert-size allows (100)"},
      {"BundleWithinItsLimits", {"cert", "show", "--max-cert-size", larger, bundle}, 0, ""},
      {"VerifyCrlOverItsLimit",
       {"verify", "--ca", kSamples + "/root.pem", "--max-crl-size", "100", "--crl", crl,
        kSamples + "/valid.pem"},
       2,
       crl + ": the file is " + size_of(crl) + " bytes, more than --max-crl-size allows (100)"},
      {"VerifyAnchorOverItsLimit",
       {"verify", "--max-cert-size", "100", "--ca", kSamples + "/root.pem",
        kSamples + "/valid.pem"},
       2,
       "more than --max-cert-size allows (100)"},
      {"CheckAnchorOverItsLimit",
       {"crl", "check", "--max-bundle-size", "10", "--ca", kSamples + "/root.pem", "--untrusted",
        kSamples + "/intermediate.pem", "--crl", crl, "1001"},
       2,
       "more than --max-bundle-size allows (10)"},
      {"NotASize",
       {"cert", "show", "--max-cert-size", "lots", bundle},
       2,
       "--max-cert-size needs a size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Ended ended = Launch(c.arguments);
    EXPECT_EQ(ended.status, c.status) << ended.err;
    EXPECT_TRUE(Contains(ended.err, c.err)) << ended.err;
  }
  // On a stream the refusal comes once the limit is passed: a bundle bigger than it on a
  // pipe, standard input.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string text = tool_test::ReadText(bundle);
  Started tool({"cert", "show", "--max-bundle-size", std::to_string(text.size() - 1), "-"},
               dir_.string(), fds[0]);
  close(fds[0]);
  ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fds[1]);
  const Ended ended = tool.Wait(60);
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(
      Contains(ended.err, "standard input: not a certificate: the file is larger than the limit"))
      << ended.err;
}

// A CRL on standard input that never ends, in the form of a PEM block that could be
// one: refused once it passes --max-crl-size, having read no more than that, and having
// held about that much (not twice or thrice as the buffer grew).
TEST_F(OstrelInputTest, ACrlStreamOverItsLimitStopsThere) {
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Started tool({"crl", "check", "--max-crl-size", "64M", "--crl", "-", "01"}, dir_.string(),
               fds[0]);
  close(fds[0]);
  std::string block;
  while (block.size() < (std::size_t{1} << 16)) block += std::string(64, 'A') + "\n";
  const std::string begin = "-----BEGIN X509 CRL-----\n";
  std::size_t written = write(fds[1], begin.data(), begin.size()) > 0 ? begin.size() : 0;
  for (;;) {
    const ssize_t wrote = write(fds[1], block.data(), block.size());
    if (wrote <= 0) break;
    written += static_cast<std::size_t>(wrote);
  }
  close(fds[1]);
  const Ended ended = tool.Wait(60);
  EXPECT_EQ(ended.status, 2);
  EXPECT_TRUE(Contains(ended.err, "larger than the limit of 67108864 bytes")) << ended.err;
  EXPECT_LE(written, kLimit + 2 * block.size() + (std::size_t{1} << 20));  // and the pipe's
#if !defined(__SANITIZE_ADDRESS__)  // whose own memory grows with the tool's, and then some
  EXPECT_LT(ended.peak_kib, 100 * 1024);
#endif
}

// In a directory of trust anchors only regular files are read: a pipe is never opened (it
// would wait for a writer), a file over the bundle limit is passed over unread.
TEST_F(OstrelInputTest, AnchorDirectoriesReadTheirRegularFilesOnly) {
  const std::string anchors = Path("anchors");
  std::filesystem::create_directories(anchors);
  std::filesystem::copy_file(kSamples + "/root.pem", anchors + "/root.pem");
  ASSERT_EQ(mkfifo((anchors + "/pipe.pem").c_str(), 0600), 0);
  const std::string huge = anchors + "/huge.pem";
  {
    const int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{65} << 20), 0);
    close(fd);
  }
  Started tool({"verify", "--ca", anchors, "--untrusted", kSamples + "/intermediate.pem",
                "--no-crl-check", kSamples + "/valid.pem"},
               dir_.string());
  const Ended ended = tool.Wait(10);
  EXPECT_TRUE(ended.in_time);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_TRUE(Contains(ended.out, ": OK: ")) << ended.out;
  EXPECT_TRUE(Contains(ended.err, "warning: " + huge + ": passed over: the file is 68157440 bytes"))
      << ended.err;
  EXPECT_FALSE(Contains(ended.err, "pipe.pem")) << ended.err;
}

// An index's header is read before the rest: a large file that is no index is refused
// having read a few bytes, and so is one whose header says another size than the file's.
TEST_F(OstrelInputTest, AnIndexHeaderIsCheckedBeforeTheFileIsMapped) {
  const std::string index = IndexOf(Fixture("ca.crl"), "ca.idx", {"--ca", Fixture("ca.pem")});
  const std::string grown = Copy(index, "grown.idx");
  {
    const int fd = open(grown.c_str(), O_WRONLY);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);  // the header as it was, the rest a hole
    close(fd);
  }
  const std::string zeros = Path("zeros.idx");
  {
    const int fd = open(zeros.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_EQ(ftruncate(fd, off_t{4} << 30), 0);
    close(fd);
  }
  const struct {
    std::string path;
    std::string err;
  } cases[] = {
      {zeros, "not an index file"},
      {grown, "longer than its header says (4294967296 bytes, not " +
                  std::to_string(std::filesystem::file_size(index)) + ")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    for (const std::string command : {"crl", "verify"}) {
      std::vector<std::string> arguments =
          command == std::string("crl")
              ? std::vector<std::string>{"crl", "check", "--crl-index", c.path, "01"}
              : std::vector<std::string>{"verify",      "--ca", Fixture("ca.pem"),
                                         "--crl-index", c.path, Fixture("ca.pem")};
      Started tool(arguments, dir_.string());
      const Ended ended = tool.Wait(5);
      EXPECT_TRUE(ended.in_time);
      EXPECT_EQ(ended.status, 2);
      EXPECT_TRUE(Contains(ended.err, "ostrel: " + c.path + ": ")) << ended.err;
      EXPECT_TRUE(Contains(ended.err, c.err)) << ended.err;
      EXPECT_LT(ended.peak_kib, 256 * 1024);  // the file was not mapped in
    }
  }
}

// An index whose checksum holds but whose header makes no CRL: an input error (exit 2)
// naming it and what is wrong, in verify and in crl check alike, with nothing lost on the
// way (the sanitizers' leak check runs on the tool in the asan build). Rows: the issuer's
// Name made a SET, and a next update past any time a CRL can hold.
TEST_F(OstrelInputTest, AnIndexWhoseHeaderMakesNoCrlIsAnInputError) {
  const std::string index = IndexOf(Fixture("ca.crl"), "ca.idx", {"--ca", Fixture("ca.pem")});
  namespace format = ostrel::crlindex::format;
  const struct {
    const char* name;
    void (*breaks)(std::string& bytes);
    const char* what;
  } cases[] = {
      {"IssuerNotAName",
       [](std::string& bytes) {
         std::uint64_t issuer_at = 0;
         std::memcpy(&issuer_at, bytes.data() + format::kBlobsAt, sizeof issuer_at);
         ASSERT_EQ(static_cast<unsigned char>(bytes[issuer_at]), 0x30);
         bytes[issuer_at] = 0x31;
       },
       "the CRL issuer's name does not decode"},
      {"NextUpdateBeyondAnyTime",
       [](std::string& bytes) {
         const std::int64_t never = INT64_MAX;
         std::memcpy(&bytes[format::kNextUpdateAt], &never, sizeof never);
       },
       "nextUpdate is not a valid time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = tool_test::ReadText(index);
    c.breaks(bytes);
    const std::uint32_t sum =
        format::FileChecksum(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::memcpy(&bytes[format::kChecksumAt], &sum, sizeof sum);
    const std::string broken = Path("broken.idx");
    tool_test::WriteText(broken, bytes);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"verify", "--ca", Fixture("ca.pem"), "--crl-index", broken,
                                   Fixture("ca.pem")},
          std::vector<std::string>{"crl", "check", "--crl-index", broken, "01"}}) {
      SCOPED_TRACE(arguments.front());
      const Ended ended = Launch(arguments);
      EXPECT_EQ(ended.status, 2) << ended.err;
      EXPECT_EQ(ended.out, "");
      EXPECT_TRUE(Contains(ended.err, "ostrel: " + broken + ": ")) << ended.err;
      EXPECT_TRUE(Contains(ended.err, c.what)) << ended.err;
      EXPECT_FALSE(Contains(ended.err, "LeakSanitizer")) << ended.err;
    }
  }
}

// Runs the tool with its standard input and output pipes held by the test.
class Conversation {
 public:
  Conversation(const std::vector<std::string>& arguments, const std::string& err_file) {
    int to_child[2];
    int from_child[2];
    // Not inherited by the tools of other conversations, which would keep this one's
    // input open past End.
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      dup2(open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      setenv("LC_ALL", "C.UTF-8", 1);
      std::vector<char*> argv = {const_cast<char*>(kTool.c_str())};
      for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(kTool.c_str(), argv.data());
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }
  ~Conversation() {
    if (in_ >= 0) close(in_);
    close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void Say(const std::string& line) const {
    const std::string text = line + "\n";
    static_cast<void>(write(in_, text.data(), text.size()));
  }
  // The next line of output, "(end)" at the end of it, or "(timeout)" when none comes
  // within ten seconds.
  std::string Hear() {
    for (;;) {
      const std::size_t lf = heard_.find('\n');
      if (lf != std::string::npos) {
        const std::string line = heard_.substr(0, lf);
        heard_.erase(0, lf + 1);
        return line;
      }
      pollfd ready{out_, POLLIN, 0};
      if (poll(&ready, 1, 10000) <= 0) return "(timeout)";
      char buffer[4096];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return "(end)";
      heard_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // Closes standard input and waits for the exit status.
  int End() {
    close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string heard_;
};

// Replaces path with the bytes of from: by a rename over it, or written in place.
void Replace(const std::string& path, const std::string& from, bool in_place) {
  const std::string bytes = tool_test::ReadText(from);
  if (in_place) {
    tool_test::WriteText(path, bytes);
    return;
  }
  const std::string next = path + ".next";
  tool_test::WriteText(next, bytes);
  std::filesystem::rename(next, path);
}

// A crl check answering serials from a pipe looks, between batches, whether the list it
// answers from was replaced; then it reads and checks the new one as at the start and
// answers from it, or stops when it does not pass. Rows for the index and the CRL, the
// answers made straight from the tables (text) or through the store's interface (JSON).
TEST_F(OstrelInputTest, AListReplacedUnderALongCheckIsReadAgain) {
  const std::string ca = Fixture("ca.pem");
  const std::string listing_01 = Fixture("ca.crl");                     // 01 revoked
  const std::string listing_negative = Fixture("negative_serial.crl");  // -1001 revoked
  const std::string index_01 = IndexOf(listing_01, "01.idx", {"--ca", ca});
  const std::string index_negative = IndexOf(listing_negative, "negative.idx", {"--ca", ca});
  const std::string not_an_index = Path("cut.idx");
  tool_test::WriteText(not_an_index, tool_test::ReadText(index_01).substr(0, 300));
  const struct {
    const char* name;
    bool index;
    bool json;
    std::string first, second;  // the list before and after
    std::string bad;            // a replacement that does not pass
    int bad_status;
  } cases[] = {
      {"IndexText", true, false, index_01, index_negative, not_an_index, 2},
      {"IndexJson", true, true, index_01, index_negative, not_an_index, 2},
      {"CrlText", false, false, listing_01, listing_negative, kSamples + "/forged.crl", 1},
      {"CrlJson", false, true, listing_01, listing_negative, kSamples + "/forged.crl", 1},
  };
  const auto revoked = [](const std::string& line, bool json) {
    return Contains(line, json ? "\"status\":\"revoked\"" : ": revoked on ");
  };
  for (const auto& c : cases) {
    for (const bool in_place : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (in_place ? " written in place" : " renamed over"));
      const std::string live = Copy(c.first, "live");
      std::vector<std::string> arguments = {"crl", "check", "-v"};
      if (c.index) {
        arguments.insert(arguments.end(), {"--crl-index", live});
      } else {
        arguments.insert(arguments.end(), {"--ca", ca, "--crl", live});
      }
      if (c.json) arguments.emplace_back("--json");
      const std::string err = Path("conversation.err");
      Conversation talk(arguments, err);
      talk.Say("01");
      EXPECT_TRUE(revoked(talk.Hear(), c.json));
      talk.Say("-1001");
      EXPECT_FALSE(revoked(talk.Hear(), c.json));

      Replace(live, c.second, in_place);
      talk.Say("01");
      EXPECT_FALSE(revoked(talk.Hear(), c.json));
      talk.Say("-1001");
      EXPECT_TRUE(revoked(talk.Hear(), c.json));
      EXPECT_TRUE(
          Contains(tool_test::ReadText(err), live + " was replaced: answering from the new file"));

      // Back to the first, then one that does not pass: no answer after it.
      Replace(live, c.first, !in_place);
      talk.Say("01");
      const std::string heard = talk.Hear();
      EXPECT_TRUE(revoked(heard, c.json)) << heard << tool_test::ReadText(err);
      Replace(live, c.bad, in_place);
      talk.Say("01");
      EXPECT_EQ(talk.Hear(), "(end)");
      EXPECT_EQ(talk.End(), c.bad_status);
      EXPECT_TRUE(Contains(tool_test::ReadText(err), "ostrel: " + live + ": "))
          << tool_test::ReadText(err);
    }
  }
}

// A list whose next update passes while a crl check reads serials from a pipe: without
// --at, the next look at the lists (before the next batch is answered) finds it out of
// date. Then the command stops, exit 1, with no answer after it; with --allow-stale it
// warns once and answers on, a certificateHold as listed only; replaced meanwhile by a
// current list, it answers from that one; with --at the time judged at stays. Rows for a
// CRL and an index, in text (the answers made from the tables) and JSON; every row runs
// at once, so that they wait for the one next update together.
TEST_F(OstrelInputTest, AListGoingStaleUnderALongCheckGivesNoGoodAnswer) {
  const std::string ca = Fixture("ca.pem");
  const std::string fresh = Fixture("ca.crl");  // 01 keyCompromise, 0C certificateHold
  const std::string fresh_index = IndexOf(fresh, "fresh.idx", {"--ca", ca});
  const std::time_t start = time(nullptr);
  const std::time_t next_update = start + 4;
  const std::string soon = CaCrl(
      dir_.string(), "soon.crl",
      "R\t991231235959Z\t250102030405Z,keyCompromise\t01\tunknown\t/CN=a\n"
      "R\t991231235959Z\t250701000000Z,certificateHold,holdInstructionReject\t0C\tunknown\t/CN=g\n",
      CaTime(start - 60), CaTime(next_update));
  const std::string soon_index = IndexOf(soon, "soon.idx", {"--ca", ca});
  enum class Then { kStops, kAllowed, kReplaced, kAtGiven };
  struct Row {
    std::string name;
    bool index;
    bool json;
    Then then;
    std::string live;
    std::string err;
    std::unique_ptr<Conversation> talk;
  };
  std::vector<Row> rows;
  for (const bool index : {false, true}) {
    for (const bool json : {false, true}) {
      for (const Then then : {Then::kStops, Then::kAllowed, Then::kReplaced, Then::kAtGiven}) {
        Row row;
        row.index = index;
        row.json = json;
        row.then = then;
        row.name = std::string(index ? "Index" : "Crl") + (json ? "Json" : "Text") +
                   std::to_string(static_cast<int>(then));
        row.live = Copy(index ? soon_index : soon, row.name + ".list");
        row.err = Path(row.name + ".err");
        std::vector<std::string> arguments = {"--utc", "crl", "check"};
        if (index) {
          arguments.insert(arguments.end(), {"--crl-index", row.live});
        } else {
          arguments.insert(arguments.end(), {"--ca", ca, "--crl", row.live});
        }
        if (json) arguments.emplace_back("--json");
        if (then == Then::kAllowed) arguments.emplace_back("--allow-stale");
        if (then == Then::kAtGiven) arguments.insert(arguments.end(), {"--at", AtTime(start)});
        row.talk = std::make_unique<Conversation>(arguments, row.err);
        rows.push_back(std::move(row));
      }
    }
  }
  const auto revoked = [](const std::string& line, bool json) {
    return Contains(line, json ? "\"status\":\"revoked\"" : ": revoked on ");
  };
  // While the list is current, answers as it says.
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.talk->Say("0C");
    const std::string heard = row.talk->Hear();
    EXPECT_TRUE(revoked(heard, row.json)) << heard << tool_test::ReadText(row.err);
  }
  while (time(nullptr) <= next_update) usleep(100000);
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.then == Then::kReplaced) Replace(row.live, row.index ? fresh_index : fresh, false);
    row.talk->Say("0C");
    const std::string heard = row.talk->Hear();
    const std::string err = tool_test::ReadText(row.err);
    switch (row.then) {
      case Then::kStops:
        EXPECT_EQ(heard, "(end)");
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_TRUE(Contains(err, "the CRL " + row.live + " is out of date")) << err;
        break;
      case Then::kAllowed:
        if (row.json) {
          EXPECT_TRUE(Contains(heard, "\"status\":\"listed\"")) << heard;
          EXPECT_TRUE(Contains(heard, "\"stale\":true")) << heard;
        } else {
          EXPECT_EQ(heard,
                    "0C: listed on 2025-07-01 00:00:00 +00:00 (certificateHold) in a CRL that is "
                    "not current");
        }
        row.talk->Say("01");  // a revocation stays one
        EXPECT_TRUE(revoked(row.talk->Hear(), row.json));
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_EQ(err.find("warning: "), err.rfind("warning: ")) << err;  // once
        EXPECT_TRUE(Contains(err, "warning: the CRL " + row.live + " is out of date")) << err;
        break;
      case Then::kReplaced:
      case Then::kAtGiven:
        EXPECT_TRUE(revoked(heard, row.json)) << heard << err;
        EXPECT_EQ(row.talk->End(), 1);
        EXPECT_FALSE(Contains(err, "out of date")) << err;
        break;
    }
  }
}

}  // namespace
