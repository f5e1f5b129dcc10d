// ostrel connect against `openssl s_server` on 127.0.0.1 and ::1, started and stopped by
// the test, stapling answers made by `openssl ocsp` (-status_file): the chain verified as
// verify does, for the purpose server and the peer name asked; a missing intermediate
// fetched from the test server (fetch_server.py) with --fetch; a stapled revoked answer
// revoked; every failure of the connection an error naming what failed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fetch_test_server.h"
#include "pkigen.h"
#include "tool_test_util.h"

extern char** environ;

namespace {

using fetch_test::LocalServer;
using tool_test::Contains;
using tool_test::Result;

const std::string kTool = OSTREL_TOOL;
constexpr std::time_t kDay = 24 * 60 * 60;

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (std::size_t at; (at = text.find(key)) != std::string::npos;)
    text.replace(at, key.size(), value);
  return text;
}

// `openssl s_server` with arguments, in folder, until destroyed; its address from the
// ACCEPT line it prints.
class TlsServer {
 public:
  TlsServer(const std::string& folder, std::vector<std::string> arguments) {
    std::vector<std::string> args = {"openssl", "s_server"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) throw std::runtime_error("cannot start openssl s_server");
    output_ = ::fdopen(out[0], "r");
    char line[512];
    while (output_ != nullptr && std::fgets(line, sizeof line, output_) != nullptr) {
      const std::string text = line;
      if (text.rfind("ACCEPT ", 0) == 0) {
        address_ = text.substr(7, text.find_last_not_of("\r\n") - 6);
        return;
      }
    }
    throw std::runtime_error("openssl s_server did not start");
  }
  ~TlsServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    if (output_ != nullptr) std::fclose(output_);
  }
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;
  // "127.0.0.1:PORT" or "[::1]:PORT".
  const std::string& Address() const { return address_; }
  std::string Port() const { return address_.substr(address_.rfind(':') + 1); }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  FILE* output_ = nullptr;
  std::string address_;
};

// Root issues Sub, which issues the servers' leaves (for localhost, 127.0.0.1 and ::1)
// and the OCSP responder. The leaves name their issuer at the test server.
constexpr const char* kScenario = R"({
  "defaults": {"notBefore": "now-30d", "notAfter": "now+10y", "thisUpdate": "now-1d",
               "nextUpdate": "now+30d", "key": {"type": "ec", "curve": "P-256"}},
  "certs": [
    {"id": "Root", "subject": "O=Test, CN=Connect Root", "serial": 1, "profile": "root"},
    {"id": "Sub", "subject": "O=Test, CN=Connect Sub", "serial": 10, "issuer": "Root",
     "profile": "ca"},
    {"id": "Responder", "subject": "O=Test, CN=Connect Responder", "serial": 20,
     "issuer": "Sub", "profile": "ee", "extAdd": [
       {"type": "extKeyUsage", "purposes": ["1.3.6.1.5.5.7.3.9"]},
       {"type": "raw", "oid": "1.3.6.1.5.5.7.48.1.5", "der": "0500"}]},
    LEAVES
  ],
  "crls": [{"id": "RootCrl", "issuer": "Root"}]
})";

// Each leaf: its id, serial and extended key usage (serverAuth, or clientAuth alone).
const char* const kLeaves[][3] = {{"Server", "0100", "1.3.6.1.5.5.7.3.1"},
                                  {"RevokedServer", "0101", "1.3.6.1.5.5.7.3.1"},
                                  {"ClientOnly", "0102", "1.3.6.1.5.5.7.3.2"}};

class OstrelConnectTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char pattern[] = "/tmp/ostrel_connect_test.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = new std::string(pattern);
    std::filesystem::create_directories(*dir_ + "/www");
    files_ = new LocalServer(std::vector<std::string>{"--dir", *dir_ + "/www"}, {});
    std::string leaves;
    for (const auto& [id, serial, purpose] : kLeaves) {
      leaves += (leaves.empty() ? "" : ",\n") + std::string(R"({"id": ")") + id +
                R"(", "subject": "O=Test, CN=)" + id + R"(", "serialHex": ")" + serial +
                R"(", "issuer": "Sub", "profile": "ee", "extAdd": [
                  {"type": "extKeyUsage", "purposes": [")" +
                purpose + R"("]},
                  {"type": "subjectAltName", "names": [{"dns": "localhost"},
                    {"ip": "127.0.0.1"}, {"ip": "::1"}]},
                  {"type": "authorityInfoAccess", "access": [{"method": "caIssuers",
                    "location": {"uri": "{origin}/files/Sub.pem"}}]}]})";
    }
    gen_ = new pkigen::Generator();
    gen_->AddText(Replace(Replace(kScenario, "LEAVES", leaves), "{origin}", files_->Origin()));
    for (const char* id : {"Root", "Sub", "Responder", "Server", "RevokedServer", "ClientOnly"}) {
      Write(std::string(id) + ".pem", gen_->Pem(id));
      Write(std::string(id) + ".key", gen_->KeyPem(id));
    }
    Write("www/Sub.pem", gen_->Pem("Sub"));
    Write("chain.pem", gen_->Pem("Server") + gen_->Pem("Sub"));
    const pkigen::Bytes crl = gen_->Der("RootCrl");
    Write("root.crl", std::string(crl.begin(), crl.end()));
    const std::time_t now = std::time(nullptr);
    Write("index.txt", "V\t" + IndexTime(now + 365 * kDay) + "\t\t0100\tunknown\t/CN=Server\n" +
                           "R\t" + IndexTime(now + 365 * kDay) + "\t" + IndexTime(now - kDay) +
                           ",keyCompromise\t0101\tunknown\t/CN=RevokedServer\n");
    for (const char* id : {"Server", "RevokedServer"}) {
      const Result made = tool_test::Run(
          "cd " + *dir_ + " && openssl ocsp -issuer Sub.pem -cert " + id + ".pem -no_nonce " +
          "-reqout " + id + ".req && openssl ocsp -index index.txt -CA Sub.pem -rsigner " +
          "Responder.pem -rkey Responder.key -reqin " + id + ".req -respout " + id +
          ".ocsp -ndays 1");
      if (made.status != 0) throw std::runtime_error("openssl ocsp: " + made.err);
    }
  }
  static void TearDownTestSuite() {
    delete gen_;
    delete files_;
    std::filesystem::remove_all(*dir_);
    delete dir_;
  }

  static std::string IndexTime(std::time_t time) {
    char text[32];
    std::tm tm{};
    gmtime_r(&time, &tm);
    std::strftime(text, sizeof text, "%y%m%d%H%M%SZ", &tm);
    return text;
  }
  static void Write(const std::string& name, const std::string& text) {
    tool_test::WriteText(*dir_ + "/" + name, text);
  }
  static std::string File(const std::string& name) { return *dir_ + "/" + name; }

  // s_server on accept ("127.0.0.1:0" or "[::1]:0") with the leaf's key, sending cert and
  // the chain file chain ("" none), stapling status ("" none), and further arguments.
  static std::unique_ptr<TlsServer> Serve(const std::string& accept, const std::string& leaf,
                                          const std::string& chain, const std::string& status,
                                          std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"-accept",     accept, "-cert",
                                     leaf + ".pem", "-key", leaf + ".key"};
    if (accept[0] == '[') args.push_back("-6");
    if (!chain.empty()) args.insert(args.end(), {"-cert_chain", chain});
    if (!status.empty()) args.insert(args.end(), {"-status_file", status});
    args.insert(args.end(), more.begin(), more.end());
    return std::make_unique<TlsServer>(*dir_, args);
  }

  static Result Ostrel(const std::string& arguments) {
    return tool_test::Run(
        "env -u http_proxy -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY -u no_proxy "
        "-u NO_PROXY XDG_CACHE_HOME=" +
        *dir_ + "/cache LC_ALL=C.UTF-8 TZ=UTC " + kTool + " " + arguments);
  }
  static std::string Trust() {
    return "--ca " + File("Root.pem") + " --crl " + File("root.crl") + " ";
  }

  static std::string* dir_;
  static LocalServer* files_;
  static pkigen::Generator* gen_;
};

std::string* OstrelConnectTest::dir_ = nullptr;
LocalServer* OstrelConnectTest::files_ = nullptr;
pkigen::Generator* OstrelConnectTest::gen_ = nullptr;

bool HasIpv6Loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return bound;
}

TEST_F(OstrelConnectTest, VerifiesWhatTheServerSends) {
  const struct {
    const char* name;
    std::string accept;
    const char* leaf;
    std::string chain;   // -cert_chain
    std::string status;  // -status_file
    std::string target;  // "{port}" for the server's port
    std::string options;
    const char* verdict;
    const char* code;
    std::vector<std::string> sources;  // the leaf's
  } cases[] = {
      {"GoodChain",
       "127.0.0.1:0",
       "Server",
       "Sub.pem",
       "Server.ocsp",
       "localhost:{port}",
       "",
       "ok",
       "",
       {"stapled_ocsp"}},
      {"ByAddress",
       "127.0.0.1:0",
       "Server",
       "Sub.pem",
       "Server.ocsp",
       "127.0.0.1:{port}",
       "",
       "ok",
       "",
       {"stapled_ocsp"}},
      {"MissingIntermediateFetched",
       "127.0.0.1:0",
       "Server",
       "",
       "Server.ocsp",
       "localhost:{port}",
       "--fetch --fetch-allow 127.0.0.0/8",
       "ok",
       "",
       {"stapled_ocsp"}},
      {"MissingIntermediateNotFetched",
       "127.0.0.1:0",
       "Server",
       "",
       "Server.ocsp",
       "localhost:{port}",
       "",
       "invalid",
       "issuer_not_found",
       {}},
      {"WrongHost",
       "127.0.0.1:0",
       "Server",
       "Sub.pem",
       "Server.ocsp",
       "127.0.0.1:{port}",
       "--host other.example.test",
       "invalid",
       "peer_name_mismatch",
       {}},
      {"StapledRevoked",
       "127.0.0.1:0",
       "RevokedServer",
       "Sub.pem",
       "RevokedServer.ocsp",
       "localhost:{port}",
       "",
       "revoked",
       "revoked",
       {"stapled_ocsp"}},
      // Another certificate's answer stapled answers for nothing: no CRL, so unknown.
      {"StapledForAnother",
       "127.0.0.1:0",
       "RevokedServer",
       "Sub.pem",
       "Server.ocsp",
       "localhost:{port}",
       "",
       "unknown",
       "no_crl",
       {}},
      {"NothingStapled",
       "127.0.0.1:0",
       "Server",
       "Sub.pem",
       "",
       "localhost:{port}",
       "--revocation ocsp",
       "unknown",
       "ocsp_no_answer",
       {}},
      // The purpose is server's, whatever is asked.
      {"NotForServers",
       "127.0.0.1:0",
       "ClientOnly",
       "Sub.pem",
       "",
       "localhost:{port}",
       "--no-crl-check",
       "invalid",
       "purpose_not_allowed",
       {}},
      {"Ipv6",
       "[::1]:0",
       "Server",
       "Sub.pem",
       "Server.ocsp",
       "[::1]:{port}",
       "",
       "ok",
       "",
       {"stapled_ocsp"}},
  };
  const bool ipv6 = HasIpv6Loopback();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.accept[0] == '[' && !ipv6) {
      std::cerr << "no IPv6 loopback here: " << c.name << " not run\n";
      continue;
    }
    const auto server = Serve(c.accept, c.leaf, c.chain, c.status);
    const Result run = Ostrel("connect --json " + Trust() + c.options + " " +
                              Replace(c.target, "{port}", server->Port()));
    ASSERT_FALSE(run.out.empty()) << run.err;
    const nlohmann::json cert = nlohmann::json::parse(run.out)["certificates"][0];
    EXPECT_EQ(cert["verdict"], c.verdict) << run.out << run.err;
    EXPECT_EQ(cert["problem"].is_null() ? "" : cert["problem"]["code"].get<std::string>(), c.code);
    EXPECT_EQ(cert["path"][0]["revocation"]["sources"], nlohmann::json(c.sources));
    EXPECT_EQ(run.status, c.code[0] == '\0' ? 0 : 1);
  }
}

TEST_F(OstrelConnectTest, SavesTheChainAndSendsTheNamesAsked) {
  // The server's other certificate (Sub's, which is no server's) for another name.
  const auto server = Serve("127.0.0.1:0", "Server", "Sub.pem", "Server.ocsp",
                            {"-alpn", "h2", "-servername", "other.example.test", "-cert2",
                             "Sub.pem", "-key2", "Sub.key"});
  // SNI names the host, so the server answers with its certificate; the chain is saved.
  const Result run = Ostrel("connect " + Trust() + "--alpn h2,http/1.1 --save-chain " +
                            File("saved.pem") + " localhost:" + server->Port());
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(tool_test::ReadText(File("saved.pem")), gen_->Pem("Server") + gen_->Pem("Sub"));
  // Another name in SNI: the server sends its other certificate.
  const Result other =
      Ostrel("connect " + Trust() + "--servername other.example.test localhost:" + server->Port());
  EXPECT_EQ(other.status, 1) << other.out << other.err;
  EXPECT_TRUE(Contains(other.out, "CN=Connect Sub")) << other.out;
}

TEST_F(OstrelConnectTest, FailuresNameWhatFailed) {
  // A server that ends the handshake of a name it does not serve.
  const auto demanding = Serve("127.0.0.1:0", "Server", "Sub.pem", "",
                               {"-servername", "other.example.test", "-cert2", "Sub.pem", "-key2",
                                "Sub.key", "-servername_fatal"});
  // A port nothing listens on any more.
  std::unique_ptr<TlsServer> closed = Serve("127.0.0.1:0", "Server", "Sub.pem", "");
  const std::string closed_port = closed->Port();
  closed.reset();
  const struct {
    const char* name;
    std::string arguments;
    std::string said;  // in the error line
  } cases[] = {
      {"AlertByName", "localhost:" + demanding->Port(),
       "the server sent the alert 'unrecognized name'"},
      {"Refused", "127.0.0.1:" + closed_port, "connecting to 127.0.0.1:" + closed_port},
      {"DoesNotResolve", "name.invalid", "name.invalid: the name does not resolve"},
      {"BadPort", "localhost:99999", "is not a port"},
      {"BadTimeout", "--timeout 0 localhost", "--timeout"},
      {"AddressAsServername", "--servername 127.0.0.1 localhost", "--servername"},
  };
  // By its address the same server is reached, as no SNI names another host.
  const Result by_address =
      Ostrel("connect --no-crl-check " + Trust() + "127.0.0.1:" + demanding->Port());
  EXPECT_EQ(by_address.status, 0) << by_address.out << by_address.err;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result run = Ostrel("connect " + Trust() + c.arguments);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_TRUE(Contains(run.err, c.said)) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
  }
}

}  // namespace
