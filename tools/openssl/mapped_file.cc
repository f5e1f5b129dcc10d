// A file's bytes through a read-only mapping.

#include "openssl/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "openssl/openssl_support.h"
#include "openssl/thread_group.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

[[noreturn]] void OpenFailure(const std::string& path, int error) {
  OstrelException e(OstrelException::OPENFILE);
  e.AppendDetail(path + ": " + std::strerror(error));
  throw e;
}

[[noreturn]] void TooLarge(const OstrelSDK::Common::ExceptionItem& item, std::size_t max_size,
                           const std::string& size) {
  throw FormatError(item, "the file is larger than the limit of " + std::to_string(max_size) +
                              " bytes" + (size.empty() ? "" : " (" + size + " bytes)"));
}

// Closes a descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ > STDERR_FILENO) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

MappedFile::MappedFile(const std::string& path, std::size_t max_size,
                       const OstrelSDK::Common::ExceptionItem& item) {
  const bool standard_input = path == "-";
  const Descriptor file(standard_input ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) OpenFailure(path, errno);
  struct stat status {};
  if (fstat(file.get(), &status) != 0) OpenFailure(path, errno);
  if (S_ISDIR(status.st_mode)) OpenFailure(path, EISDIR);
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<unsigned long long>(status.st_size);
    if (size > max_size) TooLarge(item, max_size, std::to_string(size));
    void* at = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.get(), 0);
    if (at != MAP_FAILED) {
      data_ = static_cast<const unsigned char*>(at);
      size_ = static_cast<std::size_t>(size);
      mapped_ = true;
      return;
    }
  }
  // A pipe, a terminal, or a file the system cannot map (its size unknown beforehand).
  std::size_t used = 0;
  copy_.resize(std::size_t{1} << 16);
  for (;;) {
    if (used == copy_.size()) copy_.resize(copy_.size() * 2);
    const ssize_t got = read(file.get(), copy_.data() + used, copy_.size() - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      OpenFailure(path, errno);
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (used > max_size) TooLarge(item, max_size, "");
  }
  copy_.resize(used);
  copy_.shrink_to_fit();
  data_ = copy_.data();
  size_ = used;
  if (size_ == 0) throw FormatError(item, "empty input");
}

MappedFile::~MappedFile() {
  if (mapped_) munmap(const_cast<unsigned char*>(data_), size_);
}

void MappedFile::AdviseSequential() const {
  if (mapped_) {
    // Read ahead; not MADV_SEQUENTIAL, which would drop pages a second pass reads again.
    madvise(const_cast<unsigned char*>(data_), size_, MADV_WILLNEED);
  }
}

void MappedFile::Populate() const {
  if (!mapped_) return;
  std::call_once(populated_, [this] {
#ifdef MADV_POPULATE_READ
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Four threads at most: the system fills one file's page tables no faster with more.
    const std::size_t threads = std::min<std::size_t>(4, ThreadsFor(size_, std::size_t{4} << 20));
    const std::size_t pages = (size_ + page - 1) / page;
    RunOnThreads(threads, [&](std::size_t i) {
      const std::size_t first = pages * i / threads * page;
      const std::size_t last = std::min(size_, pages * (i + 1) / threads * page);
      if (first < last) {
        madvise(const_cast<unsigned char*>(data_) + first, last - first, MADV_POPULATE_READ);
      }
    });
#endif
  });
}

void MappedFile::Release(std::size_t from, std::size_t to) const {
  if (!mapped_ || to > size_) return;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t first = (from + page - 1) / page * page;
  const std::size_t last = to / page * page;
  if (first < last) madvise(const_cast<unsigned char*>(data_) + first, last - first, MADV_DONTNEED);
}

long long RegularFileSize(const std::string& path) {
  struct stat status {};
  if (path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

}  // namespace ostrel
