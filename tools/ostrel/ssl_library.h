// libssl, for connect's TLS client, loaded the first time connect needs it rather than
// linked, so that the other commands start without it. The entries have the types of
// libssl's own declarations; the libcrypto it uses is the one the tool already has.
#ifndef OSTREL_TOOLS_OSTREL_SSL_LIBRARY_H_
#define OSTREL_TOOLS_OSTREL_SSL_LIBRARY_H_

#include <openssl/ssl.h>

namespace ostrel {

struct SslLibrary {
  decltype(&::TLS_client_method) client_method;
  decltype(&::SSL_CTX_new) ctx_new;
  decltype(&::SSL_CTX_free) ctx_free;
  decltype(&::SSL_CTX_set_verify) ctx_set_verify;
  decltype(&::SSL_new) ssl_new;
  decltype(&::SSL_free) ssl_free;
  decltype(&::SSL_set_ex_data) set_ex_data;
  decltype(&::SSL_get_ex_data) get_ex_data;
  decltype(&::SSL_set_info_callback) set_info_callback;
  decltype(&::SSL_set_fd) set_fd;
  decltype(&::SSL_ctrl) ctrl;  // what the SSL_set_tlsext_* and SSL_get_tlsext_* macros call
  decltype(&::SSL_set_alpn_protos) set_alpn_protos;
  decltype(&::SSL_connect) connect;
  decltype(&::SSL_get_error) get_error;
  decltype(&::SSL_get_peer_cert_chain) get_peer_cert_chain;
  decltype(&::SSL_get0_alpn_selected) get0_alpn_selected;
  decltype(&::SSL_alert_desc_string_long) alert_desc_string_long;
  decltype(&::SSL_shutdown) shutdown;
};

// The library, loaded once for the process (thread-safe). Throws std::runtime_error
// naming what failed when it cannot be loaded or lacks an entry; every later call throws
// the same.
const SslLibrary& Ssl();

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_SSL_LIBRARY_H_
