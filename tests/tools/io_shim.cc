// An LD_PRELOAD library for the output writer's tests: it logs, and fails on demand, the
// calls that write and replace files under one folder, as a full disk, a quota, a size
// limit or a failing device would.
//
//   OSTREL_SHIM_DIR    the folder watched: calls on its files' descriptors, renames in it
//   OSTREL_SHIM_LOG    a file outside it that gets a line per watched call:
//                      "fsync PATH", "close PATH", "rename FROM TO"
//   OSTREL_SHIM_FAIL   CALL:ERROR (write, fsync, close or rename; ENOSPC, EDQUOT, EFBIG or
//                      EIO): that watched call fails with that error (close after closing)
//   OSTREL_SHIM_AFTER  for write: the bytes let through, over all watched writes, first

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using WriteFunction = ssize_t (*)(int, const void*, std::size_t);
using FsyncFunction = int (*)(int);
using CloseFunction = int (*)(int);
using RenameFunction = int (*)(const char*, const char*);

WriteFunction RealWrite() {
  static const auto real = Next<WriteFunction>("write");
  return real;
}

CloseFunction RealClose() {
  static const auto real = Next<CloseFunction>("close");
  return real;
}

bool Watched(const std::string& path) {
  const char* dir = std::getenv("OSTREL_SHIM_DIR");
  if (dir == nullptr || *dir == '\0') return false;
  const std::size_t n = std::strlen(dir);
  return path.compare(0, n, dir) == 0 && (path.size() == n || path[n] == '/');
}

std::string PathOf(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char path[PATH_MAX];
  const ssize_t n = ::readlink(link, path, sizeof path);
  return n < 0 ? std::string() : std::string(path, static_cast<std::size_t>(n));
}

void Log(const std::string& line) {
  const char* log = std::getenv("OSTREL_SHIM_LOG");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string text = line + "\n";
  static_cast<void>(RealWrite()(fd, text.data(), text.size()));
  RealClose()(fd);
}

// The error the call is to fail with, or 0.
int FailureOf(const char* call) {
  const char* fail = std::getenv("OSTREL_SHIM_FAIL");
  if (fail == nullptr) return 0;
  const char* colon = std::strchr(fail, ':');
  if (colon == nullptr || std::string(fail, colon) != call) return 0;
  const std::string error = colon + 1;
  if (error == "ENOSPC") return ENOSPC;
  if (error == "EDQUOT") return EDQUOT;
  if (error == "EFBIG") return EFBIG;
  if (error == "EIO") return EIO;
  return 0;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* data, std::size_t size) {
  const int error = FailureOf("write");
  if (error == 0 || !Watched(PathOf(fd))) return RealWrite()(fd, data, size);
  static std::size_t passed = 0;
  const char* after_text = std::getenv("OSTREL_SHIM_AFTER");
  const std::size_t after = after_text == nullptr ? 0 : std::strtoull(after_text, nullptr, 10);
  if (passed >= after) {
    errno = error;
    return -1;
  }
  const ssize_t wrote = RealWrite()(fd, data, std::min(size, after - passed));
  if (wrote > 0) passed += static_cast<std::size_t>(wrote);
  return wrote;
}

extern "C" int fsync(int fd) {
  static const auto real = Next<FsyncFunction>("fsync");
  const std::string path = PathOf(fd);
  if (!Watched(path)) return real(fd);
  Log("fsync " + path);
  const int error = FailureOf("fsync");
  if (error == 0) return real(fd);
  errno = error;
  return -1;
}

extern "C" int close(int fd) {
  const std::string path = PathOf(fd);
  if (!Watched(path)) return RealClose()(fd);
  Log("close " + path);
  const int result = RealClose()(fd);
  const int error = FailureOf("close");
  if (error == 0) return result;
  errno = error;
  return -1;
}

extern "C" int rename(const char* from, const char* to) {
  static const auto real = Next<RenameFunction>("rename");
  if (!Watched(from) && !Watched(to)) return real(from, to);
  Log(std::string("rename ") + from + " " + to);
  const int error = FailureOf("rename");
  if (error == 0) return real(from, to);
  errno = error;
  return -1;
}
