// The test server of the fetching tests (fetch_server.py, python3) in a child process, on
// 127.0.0.1 and an ephemeral port, and its request log.

#ifndef OSTREL_TESTS_TOOLS_FETCH_TEST_SERVER_H_
#define OSTREL_TESTS_TOOLS_FETCH_TEST_SERVER_H_

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace fetch_test {

// A request the server logged.
struct Logged {
  std::string path;
  std::string if_none_match;
  std::string if_modified_since;
  std::string user_agent;
};

inline std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(separator, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  parts.push_back(text.substr(start));
  return parts;
}

// The body of a plain HTTP/1.0 GET of path from 127.0.0.1:port, with a socket of its own
// (not the fetcher under test).
inline std::string RawGet(int port, const std::string& path) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + path + " HTTP/1.0\r\n\r\n";
    if (::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) reply.append(buffer, got);
    }
  }
  ::close(fd);
  const std::size_t end = reply.find("\r\n\r\n");
  if (end == std::string::npos) throw std::runtime_error("no answer to " + path);
  return reply.substr(end + 4);
}

// fetch_server.py in a child process, until destroyed (or until this process ends: it
// stops when its standard input closes).
class LocalServer {
 public:
  LocalServer(const std::string& body_file, const std::vector<std::string>& tls = {})
      : LocalServer(std::vector<std::string>{"--body", body_file}, tls) {}
  // The server started with options (--body FILE, --dir DIR).
  LocalServer(std::vector<std::string> options, const std::vector<std::string>& tls)
      : tls_(!tls.empty()) {
    std::vector<std::string> args = {"python3", OSTREL_FETCH_SERVER};
    args.insert(args.end(), options.begin(), options.end());
    if (tls_) args.insert(args.end(), {"--tls", tls[0], tls[1]});
    int in[2];
    int out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    if (spawned != 0) throw std::runtime_error("cannot start the test server");
    FILE* output = ::fdopen(out[0], "r");
    if (output == nullptr || std::fscanf(output, "port %d", &port_) != 1) {
      throw std::runtime_error("the test server did not say its port");
    }
    std::fclose(output);
  }
  ~LocalServer() {
    ::close(stdin_);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  int Port() const { return port_; }
  std::string Origin() const {
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }
  std::string Url(const std::string& path) const { return Origin() + path; }

  std::vector<Logged> Log() const {
    std::vector<Logged> log;
    for (const std::string& line : Split(RawGet(port_, "/_log"), '\n')) {
      if (line.empty()) continue;
      const std::vector<std::string> fields = Split(line, '\t');
      log.push_back({fields.at(0), fields.at(1), fields.at(2), fields.at(3)});
    }
    return log;
  }
  void Reset() const { RawGet(port_, "/_reset"); }

 private:
  bool tls_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

}  // namespace fetch_test

#endif  // OSTREL_TESTS_TOOLS_FETCH_TEST_SERVER_H_
