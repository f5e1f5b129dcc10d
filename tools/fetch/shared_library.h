// A runtime library opened with dlopen when a command first needs it, rather than linked:
// commands that do not need it then start without it. The entries are resolved into
// function pointers of the types of the library's own declarations.
#ifndef OSTREL_TOOLS_FETCH_SHARED_LIBRARY_H_
#define OSTREL_TOOLS_FETCH_SHARED_LIBRARY_H_

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace ostrel {
namespace fetch {

// The library of that SONAME, kept open for the life of the process. Throws
// std::runtime_error with what (a short name for messages) and the loader's reason.
inline void* OpenSharedLibrary(const char* soname, const char* what) {
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    const char* reason = dlerror();
    throw std::runtime_error(std::string(what) +
                             " cannot be loaded: " + (reason != nullptr ? reason : soname));
  }
  return library;
}

// Sets entry to the library's function name; throws std::runtime_error when it has none.
template <typename Function>
void ResolveEntry(void* library, const char* soname, const char* name, Function& entry) {
  void* address = dlsym(library, name);
  if (address == nullptr) throw std::runtime_error(std::string(soname) + " has no " + name);
  // POSIX guarantees that a data pointer from dlsym converts to the function's pointer.
  entry =
      reinterpret_cast<Function>(address);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace fetch
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FETCH_SHARED_LIBRARY_H_
