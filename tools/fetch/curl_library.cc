#include "fetch/curl_library.h"

#include <dlfcn.h>

#include <mutex>
#include <stdexcept>
#include <string>

namespace ostrel {
namespace fetch {
namespace {

// The name of the runtime library the development package's libcurl.so points to.
constexpr const char kLibraryName[] = "libcurl.so.4";

template <typename Function>
void Resolve(void* library, const char* name, Function& entry) {
  void* address = dlsym(library, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string(kLibraryName) + " has no " + name);
  }
  // POSIX guarantees that a data pointer from dlsym converts to the function's pointer.
  entry =
      reinterpret_cast<Function>(address);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

CurlLibrary Load() {
  // Kept for the life of the process: libcurl's global state is never torn down.
  void* library = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error(std::string("libcurl cannot be loaded: ") +
                             (reason != nullptr ? reason : kLibraryName));
  }
  CurlLibrary curl{};
  Resolve(library, "curl_global_init", curl.global_init);
  Resolve(library, "curl_easy_init", curl.easy_init);
  Resolve(library, "curl_easy_setopt", curl.easy_setopt);
  Resolve(library, "curl_easy_perform", curl.easy_perform);
  Resolve(library, "curl_easy_getinfo", curl.easy_getinfo);
  Resolve(library, "curl_easy_cleanup", curl.easy_cleanup);
  Resolve(library, "curl_easy_strerror", curl.easy_strerror);
  Resolve(library, "curl_slist_append", curl.slist_append);
  Resolve(library, "curl_slist_free_all", curl.slist_free_all);
  Resolve(library, "curl_url", curl.url);
  Resolve(library, "curl_url_cleanup", curl.url_cleanup);
  Resolve(library, "curl_url_set", curl.url_set);
  Resolve(library, "curl_url_get", curl.url_get);
  Resolve(library, "curl_free", curl.free);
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
