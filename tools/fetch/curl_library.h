// libcurl, loaded the first time a fetch needs it rather than linked: the tool's other
// commands then start without it and the thirty libraries it brings in, which cost every
// process about 2.5 ms. The entries have the types of libcurl's own declarations.
#ifndef OSTREL_TOOLS_FETCH_CURL_LIBRARY_H_
#define OSTREL_TOOLS_FETCH_CURL_LIBRARY_H_

#include <curl/curl.h>

namespace ostrel {
namespace fetch {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// The library, loaded and globally initialised once for the process (thread-safe).
// Throws std::runtime_error naming the library and what failed when it cannot be loaded,
// lacks an entry or cannot be initialised; every later call throws the same.
const CurlLibrary& Curl();

}  // namespace fetch
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FETCH_CURL_LIBRARY_H_
