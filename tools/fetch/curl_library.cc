#include "fetch/curl_library.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "fetch/shared_library.h"

namespace ostrel {
namespace fetch {
namespace {

// The name of the runtime library the development package's libcurl.so points to.
constexpr const char kLibraryName[] = "libcurl.so.4";

CurlLibrary Load() {
  // Kept for the life of the process: libcurl's global state is never torn down.
  void* const library = OpenSharedLibrary(kLibraryName, "libcurl");
  CurlLibrary curl{};
  ResolveEntry(library, kLibraryName, "curl_global_init", curl.global_init);
  ResolveEntry(library, kLibraryName, "curl_easy_init", curl.easy_init);
  ResolveEntry(library, kLibraryName, "curl_easy_setopt", curl.easy_setopt);
  ResolveEntry(library, kLibraryName, "curl_easy_perform", curl.easy_perform);
  ResolveEntry(library, kLibraryName, "curl_easy_getinfo", curl.easy_getinfo);
  ResolveEntry(library, kLibraryName, "curl_easy_cleanup", curl.easy_cleanup);
  ResolveEntry(library, kLibraryName, "curl_easy_strerror", curl.easy_strerror);
  ResolveEntry(library, kLibraryName, "curl_slist_append", curl.slist_append);
  ResolveEntry(library, kLibraryName, "curl_slist_free_all", curl.slist_free_all);
  ResolveEntry(library, kLibraryName, "curl_url", curl.url);
  ResolveEntry(library, kLibraryName, "curl_url_cleanup", curl.url_cleanup);
  ResolveEntry(library, kLibraryName, "curl_url_set", curl.url_set);
  ResolveEntry(library, kLibraryName, "curl_url_get", curl.url_get);
  ResolveEntry(library, kLibraryName, "curl_free", curl.free);
  if (curl.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    throw std::runtime_error("libcurl cannot be initialised");
  }
  return curl;
}

}  // namespace

const CurlLibrary& Curl() {
  static std::once_flag once;
  static CurlLibrary library{};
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

}  // namespace fetch
}  // namespace ostrel
