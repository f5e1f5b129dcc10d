// OutputFile: standard output, or a file replaced through a temporary file and a rename.

#include "ostrel/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "ostrel/cli.h"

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

}  // namespace

OutputFile::OutputFile(const std::string& path) : buffer_(kBufferBytes) {
  if (path.empty() || path == "-") {
    name_ = "standard output";
    std::cout.flush();
    fd_ = STDOUT_FILENO;
    return;
  }
  name_ = path;
  target_ = path;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // A device or a pipe: nothing to keep, and a rename would replace the device node.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("cannot open", errno);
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
  if (fd_ < 0) Fail("cannot write", errno);
  owns_fd_ = true;
  temporary_ = pattern;
  if (::fchmod(fd_, mode) != 0) Fail("cannot write", errno);
}

OutputFile::~OutputFile() {
  if (owns_fd_ && fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void OutputFile::Fail(const std::string& what, int error) const {
  InputError(name_ + ": " + what + ": " + std::strerror(error));
}

void OutputFile::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(fd_, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Fail("cannot write", errno);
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
  if (!temporary_.empty() && ::fsync(fd_) != 0) Fail("cannot write", errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) Fail("cannot write", errno);
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) Fail("cannot replace", errno);
  temporary_.clear();
}

}  // namespace ostrel
