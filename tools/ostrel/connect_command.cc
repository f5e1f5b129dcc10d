// ostrel connect: the chain a TLS server sends, and the OCSP answer it staples, verified
// as verify verifies a chain, for the purpose server.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fileio/atomic_output.h"
#include "openssl/openssl_cert.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/fetch_sources.h"
#include "ostrel/i18n.h"
#include "ostrel/json_output.h"
#include "ostrel/ssl_library.h"
#include "ostrel/time_option.h"

namespace ostrel {
namespace {

// What ostrel connect was asked, besides what verify is.
struct ConnectOptions {
  // The same structure verify itself runs on. Connect fills in the peer name, purpose, progress
  // mode and chain, then hands it to RunVerifyCommand. Fields that connect offers no option for,
  // such as max_depth or max_crl_size, keep the defaults of VerifyOptions.
  VerifyOptions verify;
  std::string target;      // HOST[:PORT], [IPV6]:PORT
  std::string servername;  // --servername; "" the host's name
  std::string alpn;        // --alpn PROTO[,PROTO]...
  std::string save_chain;  // --save-chain FILE
  // Kept as the text the user typed so that TimeoutOf can quote it in its error. The value is
  // spent separately by the lookup, by each connection attempt and by the handshake, so a run may
  // last well over this many seconds.
  std::string timeout = "10";
  bool progress = false;
  bool no_progress = false;
};

// The host and port of a target: "host", "host:443", "192.0.2.1:443", "[::1]:443",
// "[::1]", or an IPv6 address without brackets (no port then).
struct Target {
  std::string host;
  std::string port = "443";
  // Set last by ParseTarget. It decides three things later: whether the lookup may ask a name
  // service, whether the default peer name goes to verify.ip or verify.host, and whether SNI gets
  // a default.
  bool literal = false;  // an IP address
};

// True for the text of an IPv4 or IPv6 address. The parsed bytes are thrown away; the buffer has
// the size of the larger IPv6 form, so it holds either result.
bool IsAddress(const std::string& host) {
  unsigned char bytes[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), bytes) == 1 ||
         inet_pton(AF_INET6, host.c_str(), bytes) == 1;
}

// Splits the operand by its shape: a leading '[' means a bracketed IPv6 address, more than one ':'
// means a bare IPv6 address, and otherwise the first ':' separates host and port. So "::1" has
// host "::1" and port 443, while "[::1]:8443" has port 8443. Whatever breaks these forms ends in a
// usage error.
Target ParseTarget(const std::string& text) {
  Target target;
  std::string port;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find(']');
    if (close == std::string::npos) UsageError(Format(_("connect: '%s' lacks its ']'"), {text}));
    target.host = text.substr(1, close - 1);
    const std::string rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') UsageError(Format(_("connect: '%s' is not HOST[:PORT]"), {text}));
      port = rest.substr(1);
    }
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET6, target.host.c_str(), bytes) != 1) {
      UsageError(Format(_("connect: '%s' is not an IPv6 address"), {target.host}));
    }
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    target.host = text;  // an IPv6 address without brackets, so without a port
  } else {
    const std::size_t colon = text.find(':');
    target.host = text.substr(0, colon);
    if (colon != std::string::npos) port = text.substr(colon + 1);
  }
  // An empty port leaves the default in place, so "example.org:" means the same as
  // "example.org:443".
  if (!port.empty()) {
    const bool digits = port.find_first_not_of("0123456789") == std::string::npos;
    // The order of the tests matters: std::stoi throws on text without digits and on values too
    // large for int, so it is reached only for one to five digits. "65535" passes; "0", "65536"
    // and "123456" do not.
    if (!digits || port.size() > 5 || std::stoi(port) == 0 || std::stoi(port) > 65535) {
      UsageError(Format(_("connect: '%s' is not a port"), {port}));
    }
    target.port = port;
  }
  if (target.host.empty()) UsageError(Format(_("connect: '%s' names no host"), {text}));
  target.literal = IsAddress(target.host);
  return target;
}

// Turns the text of --timeout into milliseconds, so "2.5" gives 2500. The upper limit of 3600
// seconds also keeps the count, at most 3600000, within the int that poll takes.
std::chrono::milliseconds TimeoutOf(const std::string& text) {
  double seconds = 0;
  std::size_t used = 0;
  try {
    seconds = std::stod(text, &used);
  } catch (const std::exception&) {
    // std::stod throws when there is no number or it is out of range; zero stands for both, and
    // the test below reports them like any other bad text.
    used = 0;
  }
  // Comparing used with the whole length refuses trailing text such as "10s". Writing !(seconds >
  // 0) instead of seconds <= 0 also catches NaN, for which each ordered comparison is false.
  if (used == 0 || used != text.size() || !(seconds > 0) || seconds > 3600) {
    UsageError(Format(_("--timeout: '%s' is not a number of seconds"), {text}));
  }
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

// The timeout as error messages show it: 10000 ms gives "10", while 2500 ms gives "2.500000",
// since std::to_string prints six decimals for a double.
std::string SecondsText(std::chrono::milliseconds timeout) {
  const long long ms = timeout.count();
  return ms % 1000 == 0 ? std::to_string(ms / 1000) : std::to_string(ms / 1000.0);
}

struct AddrInfoFree {
  void operator()(addrinfo* info) const { freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoFree>;

// The addresses of target, within timeout. The lookup runs on a thread of its own, left
// behind when it takes too long (getaddrinfo cannot be stopped; the process ends soon).
AddrInfoPtr Resolve(const Target& target, std::chrono::milliseconds timeout) {
  struct Lookup {
    addrinfo* found = nullptr;
    int status = 0;
  };
  // Shared with the thread because either side may finish first: after a timeout this function
  // returns, and the thread must still have a live promise to set.
  auto promise = std::make_shared<std::promise<Lookup>>();
  std::future<Lookup> future = promise->get_future();
  // The thread may outlive target, so it captures copies of the fields it needs, never a
  // reference.
  std::thread([promise, host = target.host, port = target.port, literal = target.literal] {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // The port has been checked to be digits, so no service name lookup is wanted. For an address
    // AI_NUMERICHOST keeps getaddrinfo from asking a name service at all.
    hints.ai_flags = AI_NUMERICSERV | (literal ? AI_NUMERICHOST : 0);
    Lookup lookup;
    lookup.status = getaddrinfo(host.c_str(), port.c_str(), &hints, &lookup.found);
    promise->set_value(lookup);
  }).detach();
  if (future.wait_for(timeout) != std::future_status::ready) {
    InputError(Format(_("%s: resolving the name timed out after %s s"),
                      {target.host, SecondsText(timeout)}));
  }
  Lookup lookup = future.get();
  if (lookup.status != 0) {
    InputError(
        Format(_("%s: the name does not resolve: %s"), {target.host, gai_strerror(lookup.status)}));
  }
  // From here the list belongs to the caller; the pointer's deleter frees all of it with
  // freeaddrinfo, so it must outlive the loop in Connect that walks it.
  return AddrInfoPtr(lookup.found);
}

std::string AddressText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "";
  char port[NI_MAXSERV] = "";
  getnameinfo(address, length, host, sizeof host, port, sizeof port,
              NI_NUMERICHOST | NI_NUMERICSERV);
  return address->sa_family == AF_INET6 ? "[" + std::string(host) + "]:" + port
                                        : std::string(host) + ":" + port;
}

// Waits until fd is ready for events or the deadline passes; false on the deadline.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    // Worked out afresh on each round, so a poll cut short by a signal resumes with the time that
    // is left and cannot extend the deadline. The cast drops fractions, so less than one
    // millisecond left counts as passed.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the next call says what is wrong
  }
}

// A connected socket to one of the addresses, tried in order, each within timeout; an
// input error naming the last address and why when none connects.
int Connect(const Target& target, const addrinfo* addresses, std::chrono::milliseconds timeout,
            std::string& connected) {
  // Overwritten by each address that fails, so only the last reason reaches the error after the
  // loop.
  std::string failure;
  for (const addrinfo* at = addresses; at != nullptr; at = at->ai_next) {
    const std::string name = AddressText(at->ai_addr, at->ai_addrlen);
    // Non-blocking, so that connect returns at once and WaitFor can bound the wait. The socket
    // stays that way for the handshake, whose loop depends on it. SOCK_CLOEXEC keeps it out of
    // programs the process might execute.
    const int fd =
        ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
    if (fd < 0) {
      failure = Format(_("connecting to %s failed: %s"), {name, std::strerror(errno)});
      continue;
    }
    int error = 0;
    if (::connect(fd, at->ai_addr, at->ai_addrlen) != 0) {
      error = errno;
      if (error == EINPROGRESS) {
        // The deadline is made anew for each address: with a timeout of 10 s, three silent
        // addresses take about 30 s before the error.
        if (!WaitFor(fd, POLLOUT, std::chrono::steady_clock::now() + timeout)) {
          ::close(fd);
          failure =
              Format(_("connecting to %s timed out after %s s"), {name, SecondsText(timeout)});
          continue;
        }
        // A writable socket only means that the attempt has ended. SO_ERROR tells how, replacing
        // EINPROGRESS in error with 0 on success or with the reason for the failure.
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
    if (error != 0) {
      ::close(fd);
      failure = Format(_("connecting to %s failed: %s"), {name, std::strerror(error)});
      continue;
    }
    // Set on success only; the caller puts it in handshake errors to show which address answered.
    connected = name;
    return fd;
  }
  InputError(Format(_("%s: %s"), {target.host, failure}));
}

// libssl, or an error naming where it was wanted and why it cannot be had.
const SslLibrary& LoadedSsl(const std::string& where) {
  try {
    return Ssl();
  } catch (const std::runtime_error& error) {
    InputError(Format(_("%s: TLS cannot be set up: %s"), {where, error.what()}));
  }
}

struct SslCtxFree {
  // The deleters reach libssl through Ssl(), as the rest of the handshake does. They run only for
  // objects Shake has made, thus after LoadedSsl has succeeded.
  void operator()(SSL_CTX* ctx) const { Ssl().ctx_free(ctx); }
};
struct SslFree {
  void operator()(SSL* ssl) const { Ssl().ssl_free(ssl); }
};

// The alert the server sent, recorded by the info callback.
int g_alert_index = -1;
void OnInfo(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) == 0 || (value >> 8) != SSL3_AL_FATAL) return;
  auto* alert = static_cast<std::string*>(Ssl().get_ex_data(ssl, g_alert_index));
  // Only the first alert is kept. The string belongs to Shake, which attaches it to the SSL object
  // before the handshake starts.
  if (alert != nullptr && alert->empty()) *alert = Ssl().alert_desc_string_long(value);
}

// The ALPN list in wire form: each protocol's length and bytes.
std::vector<unsigned char> AlpnWire(const std::string& list) {
  std::vector<unsigned char> wire;
  std::size_t start = 0;
  // The bound is <= so that an empty last name is seen: "h2," comes round once more with start
  // equal to the size and is refused, as are "" and "h2,,x".
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string protocol = list.substr(start, comma - start);
    if (protocol.empty() || protocol.size() > 255) {
      UsageError(Format(_("--alpn: '%s' is not a list of protocol names"), {list}));
    }
    // One byte holds the length, hence the limit of 255 above. "h2,http/1.1" becomes 2, the two
    // bytes of h2, 8, and the eight bytes of http/1.1: 12 bytes in all.
    wire.push_back(static_cast<unsigned char>(protocol.size()));
    wire.insert(wire.end(), protocol.begin(), protocol.end());
    start = comma + 1;
  }
  return wire;
}

// What the handshake gave.
struct Handshake {
  std::vector<std::vector<unsigned char>> chain;  // DER, the leaf first
  std::vector<unsigned char> stapled;
  std::string alpn;  // the protocol the server chose; "" none
};

// Runs the client side of the handshake on a connected, non-blocking fd and copies out what the
// server sent. The fd stays the caller's to close, on success and on error alike; where only names
// the server in errors.
Handshake Shake(int fd, const std::string& where, const std::string& servername,
                const std::string& alpn, std::chrono::milliseconds timeout) {
  const SslLibrary& ssl_library = LoadedSsl(where);
  // get_error looks at this thread's OpenSSL error queue as well as the return value, so an error
  // left there by earlier work could be taken for a failure of this handshake.
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, SslCtxFree> ctx(ssl_library.ctx_new(ssl_library.client_method()));
  if (!ctx) InputError(Format(_("%s: TLS cannot be set up"), {where}));
  // The chain is verified afterwards, as verify does: the handshake takes what it is sent.
  ssl_library.ctx_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
  std::unique_ptr<SSL, SslFree> ssl(ssl_library.ssl_new(ctx.get()));
  if (!ssl) InputError(Format(_("%s: TLS cannot be set up"), {where}));
  // The slot is registered once for the process and shared by later handshakes; each SSL object
  // keeps its own pointer in it.
  if (g_alert_index < 0)
    g_alert_index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  std::string alert;
  ssl_library.set_ex_data(ssl.get(), g_alert_index, &alert);
  ssl_library.set_info_callback(ssl.get(), &OnInfo);
  ssl_library.set_fd(ssl.get(), fd);
  // Asks the server to staple an OCSP response. Without this request in the first message a server
  // has no cause to send one, and stapled below would stay empty.
  ssl_library.ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_STATUS_REQ_TYPE, TLSEXT_STATUSTYPE_ocsp, nullptr);
  if (!servername.empty())
    ssl_library.ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(servername.c_str()));
  if (!alpn.empty()) {
    const std::vector<unsigned char> wire = AlpnWire(alpn);
    ssl_library.set_alpn_protos(ssl.get(), wire.data(), static_cast<unsigned>(wire.size()));
  }
  // One deadline for the whole handshake, not for each wait, so a server that trickles bytes
  // cannot stretch it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const int done = ssl_library.connect(ssl.get());
    if (done == 1) break;
    // Must follow connect directly, with no other OpenSSL call between them. WANT_READ and
    // WANT_WRITE are no failures: they say what the socket must be ready for before the same call
    // is repeated.
    const int error = ssl_library.get_error(ssl.get(), done);
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
        WaitFor(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline)) {
      continue;
    }
    // Reached with either of these only when WaitFor gave up, so it means the deadline has passed.
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
      InputError(
          Format(_("%s: the TLS handshake timed out after %s s"), {where, SecondsText(timeout)}));
    }
    if (!alert.empty()) {
      InputError(Format(_("%s: the TLS handshake failed: the server sent the alert '%s'"),
                        {where, alert}));
    }
    // The latest entry in the queue gives the reason, by its short text if OpenSSL has one, else
    // by the full formatted error. An empty queue means that no TLS error was recorded, which is
    // reported as a closed connection.
    const unsigned long reason = ERR_peek_last_error();
    char text[256] = "";
    if (reason != 0) ERR_error_string_n(reason, text, sizeof text);
    ERR_clear_error();
    InputError(Format(_("%s: the TLS handshake failed: %s"),
                      {where, reason != 0 ? std::string(ERR_reason_error_string(reason) != nullptr
                                                            ? ERR_reason_error_string(reason)
                                                            : text)
                                          : std::string(_("the connection closed"))}));
  }
  Handshake shaken;
  // The stack is borrowed from the SSL object and must not be freed here. On the client side it
  // includes the leaf. It may be null, for which sk_X509_num gives -1, so the loop is skipped and
  // the chain stays empty.
  STACK_OF(X509)* chain = ssl_library.get_peer_cert_chain(ssl.get());
  for (int i = 0; i < sk_X509_num(chain); ++i) {
    // Null makes i2d_X509 allocate the buffer itself, which is why it is released with
    // OPENSSL_free after the bytes are copied.
    unsigned char* der = nullptr;
    const int size = i2d_X509(sk_X509_value(chain, i), &der);
    if (size > 0) shaken.chain.emplace_back(der, der + size);
    OPENSSL_free(der);
  }
  const unsigned char* stapled = nullptr;
  const long size =
      ssl_library.ctrl(ssl.get(), SSL_CTRL_GET_TLSEXT_STATUS_REQ_OCSP_RESP, 0, &stapled);
  // Copied, because the response belongs to the SSL object, which is freed on return. Without a
  // staple the size is not positive and the vector stays empty. The ALPN name below is copied for
  // the same reason.
  if (stapled != nullptr && size > 0) shaken.stapled.assign(stapled, stapled + size);
  const unsigned char* chosen = nullptr;
  unsigned chosen_size = 0;
  ssl_library.get0_alpn_selected(ssl.get(), &chosen, &chosen_size);
  if (chosen != nullptr) shaken.alpn.assign(reinterpret_cast<const char*>(chosen), chosen_size);
  // Called once: it sends the closing notice but does not wait for the server's, since nothing
  // more is read from this connection.
  ssl_library.shutdown(ssl.get());
  ERR_clear_error();
  return shaken;
}

// Writes the chain as PEM, the leaf first, through the one writer of files.
void SaveChain(const std::string& path, const std::vector<std::vector<unsigned char>>& chain) {
  fileio::AtomicOutput out(path);
  // Each DER certificate is parsed and written again as PEM text. Commit comes after the last of
  // them, so an exception from any certificate skips it.
  for (const std::vector<unsigned char>& der : chain) out.Write(OpenSslCert(der).GetEncodedText());
  out.Commit();
}

// The whole command, unlike the overload above that only opens the socket. It settles the options,
// then looks up, connects, shakes hands and passes the chain to verify, whose exit status it
// returns. Values it derives are written back into options.verify.
int Connect(ConnectOptions& options, const CLI::App& app) {
  VerifyOptions& verify = options.verify;
  const std::vector<std::string> fetch_given = FetchOptionsGiven(app);
  if (!verify.fetch && verify.ocsp_nonce)
    UsageError(Format(_("%s: only with --fetch"), {"--ocsp-nonce"}));
  if (!verify.fetch && !fetch_given.empty()) {
    UsageError(Format(_("%s: only with --fetch"), {fetch_given.front()}));
  }
  const Target target = ParseTarget(options.target);
  const std::chrono::milliseconds timeout = TimeoutOf(options.timeout);
  // The peer name: the one asked, else the target's own.
  if (verify.host.empty() && verify.ip.empty()) {
    (target.literal ? verify.ip : verify.host) = target.host;
  }
  // SNI names a host, never an address (RFC 6066 3).
  std::string servername = options.servername;
  // Counts the option instead of testing its text, because an explicit empty --servername means no
  // SNI, while leaving it out means the target's host.
  if (app.count("--servername") > 0) {
    if (!servername.empty() && IsAddress(servername)) {
      UsageError(
          Format(_("--servername: '%s' is an IP address, which SNI does not carry"), {servername}));
    }
  } else if (!target.literal) {
    servername = target.host;
  }
  verify.purpose = "server";
  // --no-progress wins over --progress; --json shows none (it would go with the JSON).
  if (verify.json && options.progress && !options.no_progress) {
    UsageError(_("--progress cannot be used with --json (both would go to standard output)"));
  }
  verify.progress = options.no_progress || verify.json ? 0 : options.progress ? 1 : -1;
  if (verify.json) UseUtc();

  const AddrInfoPtr addresses = Resolve(target, timeout);
  std::string connected;
  const int fd = Connect(target, addresses.get(), timeout, connected);
  Handshake shaken;
  try {
    shaken = Shake(fd, options.target + " (" + connected + ")", servername, options.alpn, timeout);
  } catch (...) {
    ::close(fd);
    throw;
  }
  ::close(fd);
  // The handshake itself does not insist on a certificate, so an empty chain has to be caught
  // before verify is given nothing to work on.
  if (shaken.chain.empty())
    InputError(Format(_("%s: the server sent no certificate"), {options.target}));
  // Done before verification, so that the file is there to examine even when the chain turns out
  // not to verify.
  if (!options.save_chain.empty()) SaveChain(options.save_chain, shaken.chain);
  GivenChain chain;
  chain.name = options.target;
  chain.certs = std::move(shaken.chain);
  chain.stapled = std::move(shaken.stapled);
  verify.chain = std::move(chain);
  return RunVerifyCommand(verify);
}

}  // namespace

void AddConnectCommand(CLI::App& app, std::vector<Command>& commands) {
  // The parser writes through references into this object, long after this function has returned.
  // The copy of the pointer in the command's run function keeps it alive, so commands must outlast
  // the parsing of the line.
  auto options = std::make_shared<ConnectOptions>();
  VerifyOptions& verify = options->verify;
  CLI::App* connect = app.add_subcommand(
      "connect", _("Verify the chain a TLS server sends, and the OCSP answer it staples"));
  connect->footer(
      _("The chain the server at HOST[:PORT] (port 443 by default; [ADDRESS]:PORT for IPv6)\n"
        "sends in the TLS handshake, and the OCSP answer it staples, are verified as verify\n"
        "verifies a chain, for the purpose server and for the peer name HOST (--host or --ip\n"
        "another). SNI carries HOST unless it is an IP address (--servername another). A\n"
        "name that does not resolve, a connection or handshake that fails or takes longer\n"
        "than --timeout is an error naming what failed (a TLS alert by its name); exit 2."));
  connect->add_option("HOST[:PORT]", options->target, _("The server"))->required()->type_name("");
  // Refusing extra arguments makes each --ca take exactly one value. In "--ca roots.pem
  // example.org" the second word is then left for HOST[:PORT] instead of being taken as another
  // file. The same holds for --untrusted and --crl.
  connect
      ->add_option("--ca", verify.ca_files,
                   _("Trust anchors: DER or PEM bundle, or a directory (DIR) of them (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  connect
      ->add_option("--untrusted", verify.untrusted_files,
                   _("Intermediate certificates (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  connect->add_option("--crl", verify.crl_files, _("CRLs, DER or PEM (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  connect->add_flag("--no-crl-check", verify.no_crl_check, _("Check the path only"));
  connect->add_flag("--fetch", verify.fetch,
                    _("Fetch the CRLs, OCSP answers and missing issuers that certificates name "
                      "(http and https URLs only)"));
  AddFetchOptions(*connect, verify.fetching, false);
  AddCacheOptions(*connect, verify.cache, true);
  connect
      ->add_option("--revocation", verify.revocation,
                   _("Where revocation comes from: crl (OCSP only where no CRL can be had), "
                     "ocsp, both or any"))
      ->type_name("SOURCE")
      ->capture_default_str();
  connect->add_flag("--ocsp-nonce", verify.ocsp_nonce,
                    _("Send a nonce in OCSP requests, and require it echoed when answered with "
                      "one (with --fetch)"));
  connect
      ->add_option("--ocsp-max-age", verify.ocsp_max_age,
                   _("How long an OCSP answer without next update stays current (seconds, or "
                     "with s, m, h, d)"))
      ->type_name("TIME")
      ->capture_default_str();
  connect->add_option("--at", verify.at, _(kAtHelp))->type_name("TIME");
  CLI::Option* host =
      connect->add_option("--host", verify.host, _("The leaf must be valid for this DNS name"))
          ->type_name("NAME");
  CLI::Option* ip =
      connect->add_option("--ip", verify.ip, _("The leaf must be valid for this IP address"))
          ->type_name("ADDRESS");
  // The parser refuses the two together, so Connect finds at most one peer name given and adds the
  // target's own only when both are empty.
  host->excludes(ip);
  connect
      ->add_option("--servername", options->servername,
                   _("The name SNI carries (default HOST, none for an IP address; \"\" none)"))
      ->type_name("NAME");
  connect->add_option("--alpn", options->alpn, _("Protocols offered by ALPN (h2,http/1.1)"))
      ->type_name("PROTO[,PROTO]");
  connect
      ->add_option("--save-chain", options->save_chain,
                   _("Write the chain the server sent to FILE (PEM, the leaf first)"))
      ->type_name("FILE");
  connect
      ->add_option("--timeout", options->timeout,
                   _("Seconds each of the name lookup, the connection and the handshake may "
                     "take"))
      ->type_name("SECONDS")
      ->capture_default_str();
  connect
      ->add_option("--profile", verify.profile,
                   _("Validation profile: rfc5280 (default) or webpki"))
      ->type_name("PROFILE")
      ->check(CLI::IsMember({"rfc5280", "webpki"}));
  connect->add_flag("-v,--verbose", verify.verbose,
                    _("Also print the path and the CRL or OCSP answer that answered"));
  connect->add_flag("--progress", options->progress, _("Show a bar while a CRL loads"));
  connect->add_flag("--no-progress", options->no_progress, _("Never show the bar"));
  connect->add_flag("--json", verify.json, _("Print JSON on standard output (see the README)"));
  // Only records what to run. The work starts when the caller, with the whole line parsed, finds
  // this subcommand chosen and calls run; connect is also passed on so that Connect can ask which
  // options were present.
  commands.push_back({connect, [options, connect] { return Connect(*options, *connect); }});
}

}  // namespace ostrel
