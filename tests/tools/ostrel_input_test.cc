// The inputs the commands refuse, and how they name them: a file that is not a
// certificate or a CRL said as what it is (with the openssl command that converts it),
// PKCS#7 bundles read as certificates, every error naming its file, control characters
// escaped and long labels cut.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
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

class OstrelInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { cli_test::CliFixtureDir(); }

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_input_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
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

}  // namespace
