// OutputFile: standard output, or a file replaced through a temporary file and a rename.

#include "ostrel/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ostrel/cli.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;

// The folder part of path with its slash ("" for a bare name), and the name after it.
void SplitPath(const std::string& path, std::string* folder, std::string* name) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder->clear();
    *name = path;
  } else {
    *folder = path.substr(0, slash + 1);
    *name = path.substr(slash + 1);
  }
}

// The permissions a new file gets from open(2) with 0666: those the umask leaves.
mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The temporary file being written, which a signal that ends the process (an interrupt,
// a termination, a hang-up) removes on its way: one at a time, the first made.
char pending_path[PATH_MAX];
volatile std::sig_atomic_t pending = 0;

extern "C" void RemovePendingAndEnd(int signal_number) {
  if (pending != 0) ::unlink(pending_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Takes the pending slot for path when it is free; false when it is not.
bool HoldPending(const std::string& path) {
  static const bool installed = [] {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
      struct sigaction old {};
      // A signal ignored (nohup) or handled elsewhere keeps its handling.
      if (::sigaction(signal_number, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
      struct sigaction action {};
      action.sa_handler = RemovePendingAndEnd;
      sigemptyset(&action.sa_mask);
      ::sigaction(signal_number, &action, nullptr);
    }
    return true;
  }();
  if (!installed || pending != 0 || path.size() >= sizeof pending_path) return false;
  path.copy(pending_path, path.size());
  pending_path[path.size()] = '\0';
  pending = 1;
  return true;
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : buffer_(kBufferBytes) {
  if (path.empty() || path == "-") {
    name_ = _("standard output");
    std::cout.flush();
    fd_ = STDOUT_FILENO;
    // A pipe gets a buffer of one of ours (the default, 64 KiB, costs a switch to the
    // reader every 64 KiB); left as it is when it is no pipe or the system refuses.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && S_ISFIFO(st.st_mode)) {
      (void)::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(kBufferBytes));
    }
    return;
  }
  name_ = path;
  target_ = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe: nothing to keep, and a rename would replace the device node.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail(_("cannot open"), errno);
    owns_fd_ = true;
    target_.clear();
    return;
  }
  mode_t mode = NewFileMode();
  struct stat link {};
  if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target_ = real;
      std::free(real);  // NOLINT: realpath's buffer is malloc'ed
    }
  }
  if (::stat(target_.c_str(), &st) == 0) mode = st.st_mode & 07777;
  std::string folder;
  std::string base;
  SplitPath(target_, &folder, &base);
  std::string pattern = folder + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(&pattern[0], O_CLOEXEC);
  if (fd_ < 0) Fail(_("cannot write"), errno);
  owns_fd_ = true;
  temporary_ = pattern;
  holds_pending_ = HoldPending(temporary_);
  if (::fchmod(fd_, mode) != 0) Fail(_("cannot write"), errno);
}

OutputFile::~OutputFile() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  if (holds_pending_) pending = 0;
}

void OutputFile::Fail(const std::string& what, int error) const {
  InputError(Format(_("%s: %s: %s"), {name_, what, std::strerror(error)}));
}

void OutputFile::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Fail(_("cannot write"), errno);
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

void OutputFile::Flush() {
  if (used_ == 0) return;
  // Emptied first: after a failure nothing is written twice.
  const std::size_t used = used_;
  used_ = 0;
  WriteAll(buffer_.data(), used);
}

void OutputFile::Write(const char* data, std::size_t size) {
  if (size == 0) return;  // data may then be null (an empty vector's)
  if (size <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, data, size);
    used_ += size;
    return;
  }
  Flush();
  if (size >= buffer_.size() / 2) {
    WriteAll(data, size);
  } else {
    std::memcpy(buffer_.data(), data, size);
    used_ = size;
  }
}

void OutputFile::Commit() {
  Flush();
  if (!owns_fd_) return;
  if (!temporary_.empty() && ::fsync(fd_) != 0) Fail(_("cannot write"), errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail(_("cannot write"), errno);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail(_("cannot replace"), errno);
  temporary_.clear();
  if (holds_pending_) pending = 0;
  holds_pending_ = false;
}

}  // namespace ostrel
