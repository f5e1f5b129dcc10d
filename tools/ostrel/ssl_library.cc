#include "ostrel/ssl_library.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "fetch/shared_library.h"

namespace ostrel {
namespace {

// The runtime library of the OpenSSL the tool is built with (libcrypto.so.3's sibling).
constexpr const char kLibraryName[] = "libssl.so.3";

SslLibrary Load() {
  void* const library = fetch::OpenSharedLibrary(kLibraryName, "libssl");
  SslLibrary ssl{};
  fetch::ResolveEntry(library, kLibraryName, "TLS_client_method", ssl.client_method);
  fetch::ResolveEntry(library, kLibraryName, "SSL_CTX_new", ssl.ctx_new);
  fetch::ResolveEntry(library, kLibraryName, "SSL_CTX_free", ssl.ctx_free);
  fetch::ResolveEntry(library, kLibraryName, "SSL_CTX_set_verify", ssl.ctx_set_verify);
  fetch::ResolveEntry(library, kLibraryName, "SSL_new", ssl.ssl_new);
  fetch::ResolveEntry(library, kLibraryName, "SSL_free", ssl.ssl_free);
  fetch::ResolveEntry(library, kLibraryName, "SSL_set_ex_data", ssl.set_ex_data);
  fetch::ResolveEntry(library, kLibraryName, "SSL_get_ex_data", ssl.get_ex_data);
  fetch::ResolveEntry(library, kLibraryName, "SSL_set_info_callback", ssl.set_info_callback);
  fetch::ResolveEntry(library, kLibraryName, "SSL_set_fd", ssl.set_fd);
  fetch::ResolveEntry(library, kLibraryName, "SSL_ctrl", ssl.ctrl);
  fetch::ResolveEntry(library, kLibraryName, "SSL_set_alpn_protos", ssl.set_alpn_protos);
  fetch::ResolveEntry(library, kLibraryName, "SSL_connect", ssl.connect);
  fetch::ResolveEntry(library, kLibraryName, "SSL_get_error", ssl.get_error);
  fetch::ResolveEntry(library, kLibraryName, "SSL_get_peer_cert_chain", ssl.get_peer_cert_chain);
  fetch::ResolveEntry(library, kLibraryName, "SSL_get0_alpn_selected", ssl.get0_alpn_selected);
  fetch::ResolveEntry(library, kLibraryName, "SSL_alert_desc_string_long",
                      ssl.alert_desc_string_long);
  fetch::ResolveEntry(library, kLibraryName, "SSL_shutdown", ssl.shutdown);
  return ssl;
}

}  // namespace

const SslLibrary& Ssl() {
  static std::once_flag once;
  static SslLibrary library{};
  static std::string failure;
  std::call_once(once, [] {
    try {
      library = Load();
    } catch (const std::runtime_error& error) {
      failure = error.what();
    }
  });
  if (!failure.empty()) throw std::runtime_error(failure);
  return library;
}

}  // namespace ostrel
