// A file's bytes through a guarded read-only mapping, or read within limits.

#include "openssl/mapped_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "openssl/openssl_support.h"
#include "openssl/thread_group.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::ExceptionItem;
using OstrelSDK::Common::OstrelException;

// --- The guard of the mappings ------------------------------------------------------
//
// A fixed table of the mappings open now, which the SIGBUS handler reads without a lock:
// a slot is claimed (kBusy) by a compare-and-swap, filled, then published (kLive); it is
// taken down in the opposite order. The handler only loads atomics and makes two system
// calls, which is all it may do.

constexpr int kFree = 0;
constexpr int kBusy = 1;
constexpr int kLive = 2;

struct Slot {
  std::atomic<int> state{kFree};
  std::atomic<std::uintptr_t> begin{0};
  std::atomic<std::size_t> length{0};  // whole pages
  std::atomic<bool> faulted{false};
  const std::string* name = nullptr;  // set while kBusy, read while kLive
};

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<std::uintptr_t>::is_always_lock_free &&
                  std::atomic<std::size_t>::is_always_lock_free,
              "the SIGBUS handler reads these without a lock");

constexpr std::size_t kSlots = 256;
Slot slots[kSlots];
// Set by the handler once any mapping faulted.
std::atomic<bool> any_fault{false};
// The action before ours, for faults outside the mappings.
struct sigaction previous_action;
std::once_flag handler_installed;
// The names of faulted mappings since closed, and the lock that keeps a mapping open
// while FaultedName reads its name.
std::mutex faults_mutex;
std::vector<std::string>* closed_faults = nullptr;

void OnBusError(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
  // Only a fault the kernel raised has an address (not a kill -BUS).
  for (std::size_t i = 0; info->si_code > 0 && i < kSlots; ++i) {
    Slot& slot = slots[i];
    if (slot.state.load(std::memory_order_acquire) != kLive) continue;
    const std::uintptr_t begin = slot.begin.load(std::memory_order_relaxed);
    const std::size_t length = slot.length.load(std::memory_order_relaxed);
    if (address - begin >= length) continue;
    // Zero pages over the whole mapping, not just the page: a read of the pages before
    // it must not get what is written to the file from now on either.
    const long made =
        syscall(SYS_mmap, begin, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
    if (made == -1) break;
    slot.faulted.store(true, std::memory_order_release);
    any_fault.store(true, std::memory_order_release);
    errno = saved_errno;
    return;  // the read is made again, of the zero page
  }
  // Not a mapping of ours: what would have happened without this handler.
  if ((previous_action.sa_flags & SA_SIGINFO) != 0 && previous_action.sa_sigaction != nullptr) {
    previous_action.sa_sigaction(signal_number, info, context);
  } else if ((previous_action.sa_flags & SA_SIGINFO) == 0 &&
             previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(signal_number);
  } else {
    // The default action, on the signal raised again (pending until this returns).
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(SIGBUS, &default_action, nullptr);
    raise(SIGBUS);
  }
  errno = saved_errno;
}

void InstallHandler() {
  std::call_once(handler_installed, [] {
    struct sigaction action {};
    action.sa_sigaction = &OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previous_action);
  });
}

// The slot now guarding [begin, begin + length), or -1 when every slot is taken.
int Guard(const void* begin, std::size_t length, const std::string* name) {
  InstallHandler();
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[i];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
      continue;
    }
    slot.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_relaxed);
    slot.length.store(length, std::memory_order_relaxed);
    slot.faulted.store(false, std::memory_order_relaxed);
    slot.name = name;
    slot.state.store(kLive, std::memory_order_release);
    return static_cast<int>(i);
  }
  return -1;
}

void Unguard(int index) {
  Slot& slot = slots[index];
  const std::lock_guard<std::mutex> lock(faults_mutex);
  if (slot.faulted.load(std::memory_order_acquire)) {
    if (closed_faults == nullptr) closed_faults = new std::vector<std::string>();
    closed_faults->push_back(*slot.name);
  }
  slot.state.store(kBusy, std::memory_order_release);
  slot.name = nullptr;
  slot.begin.store(0, std::memory_order_relaxed);
  slot.length.store(0, std::memory_order_relaxed);
  slot.state.store(kFree, std::memory_order_release);
}

// --- Files ---------------------------------------------------------------------------

[[noreturn]] void OpenFailure(const std::string& path, int error) {
  OstrelException e(OstrelException::OPENFILE);
  e.AppendDetail(path + ": " + std::strerror(error));
  throw e;
}

[[noreturn]] void WrongKind(const std::string& path, FileKind kind) {
  if (kind == FileKind::kDirectory) OpenFailure(path, EISDIR);
  OstrelException e(OstrelException::OPENFILE);
  e.AppendDetail(path + ": " + KindName(kind) + ", not a file to read");
  throw e;
}

[[noreturn]] void TooLarge(const ExceptionItem& item, std::size_t max_size,
                           const std::string& size) {
  throw FormatError(item, "the file is larger than the limit of " + std::to_string(max_size) +
                              " bytes" + (size.empty() ? "" : " (" + size + " bytes)"));
}

FileKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::kRegular;
  if (S_ISFIFO(mode)) return FileKind::kPipe;
  if (S_ISDIR(mode)) return FileKind::kDirectory;
  if (S_ISCHR(mode)) return FileKind::kCharacterDevice;
  if (S_ISBLK(mode)) return FileKind::kBlockDevice;
  if (S_ISSOCK(mode)) return FileKind::kSocket;
  return FileKind::kOther;
}

FileStamp StampOfStatus(const struct stat& status) {
  FileStamp stamp;
  stamp.device = status.st_dev;
  stamp.inode = status.st_ino;
  stamp.size = status.st_size;
  stamp.modified_ns = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  stamp.changed_ns = status.st_ctim.tv_sec * 1000000000LL + status.st_ctim.tv_nsec;
  return stamp;
}

// Opens path for reading: a regular file, or a named pipe when pipes is set (anything
// else refused before it is opened, so that opening a device does nothing). A file that
// is not a pipe is opened without waiting (a pipe put in its place since is refused).
int OpenInput(const std::string& path, bool pipes, struct stat& status) {
  const auto allowed = [pipes](FileKind kind) {
    return kind == FileKind::kRegular || (pipes && kind == FileKind::kPipe);
  };
  if (stat(path.c_str(), &status) != 0) OpenFailure(path, errno);
  FileKind kind = KindOfMode(status.st_mode);
  if (!allowed(kind)) WrongKind(path, kind);
  const bool pipe = kind == FileKind::kPipe;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | (pipe ? 0 : O_NONBLOCK));
  if (fd < 0) OpenFailure(path, errno);
  if (fstat(fd, &status) != 0) {
    const int error = errno;
    close(fd);
    OpenFailure(path, error);
  }
  kind = KindOfMode(status.st_mode);
  if (kind != (pipe ? FileKind::kPipe : FileKind::kRegular)) {
    close(fd);
    WrongKind(path, kind);
  }
  if (!pipe) fcntl(fd, F_SETFL, 0);
  return fd;
}

// Closes a descriptor on every way out, unless released.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ > STDERR_FILENO) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// The limits of a stream, checked each time more of it has come (ReadLimited).
class StreamChecks {
 public:
  StreamChecks(const ReadLimits& limits, const ExceptionItem& item)
      : limits_(limits), item_(item) {}

  // bytes: all that came so far, the new part at the end.
  void Check(const unsigned char* bytes, std::size_t size) {
    if (size > limits_.max_size) TooLarge(item_, limits_.max_size, "");
    if (der_ == Der::kUnknown) ReadDerHeader(bytes, size);
    // One DER item so far: its header bounded it already, its bytes hold no lines.
    const bool in_der = der_ == Der::kItem && size <= der_size_;
    if (!in_der) ScanLines(bytes, size);
    if (open_ != kNone && size - open_ > PemTextBound(limits_.max_item)) {
      throw FormatError(item_, "a PEM block longer than " + std::to_string(limits_.max_item) +
                                   " bytes of DER take (the limit)");
    }
    if (!begun_ && !in_der && der_ != Der::kUnknown && size > kTextBeforePem) {
      throw FormatError(item_, der_ == Der::kItem
                                   ? "more than the " + std::to_string(der_size_) +
                                         " bytes of its DER item, and no PEM BEGIN line"
                                   : "neither DER nor PEM: no BEGIN line in its first " +
                                         std::to_string(kTextBeforePem) + " bytes");
    }
  }

 private:
  enum class Der { kUnknown, kItem, kNot };
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // Base64 of n bytes in lines as short as two characters, each with CR LF, and the
  // BEGIN and END lines: more than any PEM writer makes.
  static std::size_t PemTextBound(std::size_t n) { return (n + 2) / 3 * 4 * 2 + 4096; }

  void ReadDerHeader(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    if (bytes[0] != 0x30) {  // a SEQUENCE, as certificates and CRLs are
      der_ = Der::kNot;
      return;
    }
    if (size < 2) return;
    std::size_t header = 2;
    unsigned long long length = bytes[1];
    if ((bytes[1] & 0x80) != 0) {
      const std::size_t octets = bytes[1] & 0x7F;
      if (octets == 0 || octets > 8) {  // indefinite, or longer than any file
        der_ = Der::kNot;
        return;
      }
      if (size < 2 + octets) return;
      length = 0;
      for (std::size_t i = 0; i < octets; ++i) length = length << 8 | bytes[2 + i];
      header += octets;
    }
    der_ = Der::kItem;
    if (length > limits_.max_item || header + length > limits_.max_item) {
      throw FormatError(item_, "a DER item of " + std::to_string(length) +
                                   " bytes, more than the limit of " +
                                   std::to_string(limits_.max_item));
    }
    der_size_ = header + static_cast<std::size_t>(length);
  }

  // Marks the BEGIN and END lines among the whole lines not scanned yet.
  void ScanLines(const unsigned char* bytes, std::size_t size) {
    static constexpr char kBegin[] = "-----BEGIN ";
    static constexpr char kEnd[] = "-----END ";
    for (;;) {
      const std::size_t from = std::max(line_, searched_);
      const void* lf = std::memchr(bytes + from, '\n', size - from);
      if (lf == nullptr) {
        searched_ = size;
        return;
      }
      const auto end = static_cast<std::size_t>(static_cast<const unsigned char*>(lf) - bytes);
      const std::size_t length = end - line_;
      if (open_ == kNone && length >= sizeof kBegin - 1 &&
          std::memcmp(bytes + line_, kBegin, sizeof kBegin - 1) == 0) {
        open_ = line_;
        begun_ = true;
      } else if (open_ != kNone && length >= sizeof kEnd - 1 &&
                 std::memcmp(bytes + line_, kEnd, sizeof kEnd - 1) == 0) {
        open_ = kNone;
      }
      line_ = end + 1;
    }
  }

  const ReadLimits& limits_;
  const ExceptionItem& item_;
  Der der_ = Der::kUnknown;
  std::size_t der_size_ = 0;  // header and content of the DER item it starts with
  std::size_t line_ = 0;      // where the first line not scanned starts
  std::size_t searched_ = 0;  // no line break before this, from line_
  std::size_t open_ = kNone;  // where the BEGIN line of a block not ended yet starts
  bool begun_ = false;        // a BEGIN line came
};

// Everything fd gives until its end, size_hint bytes of it expected (0: unknown). A stream
// is checked as it comes (StreamChecks); a regular file only against the size limit.
// Memory: never more room than the limit and the one byte that passes it, and only what
// has come is touched: a larger room is made by moving what came into one twice as large
// (or, when twice would leave less than that to grow into, as large as the limit), never
// by filling it.
std::vector<unsigned char> ReadAll(int fd, const std::string& path, const ReadLimits& limits,
                                   const ExceptionItem& item, bool stream,
                                   std::size_t size_hint = 0) {
  StreamChecks checks(limits, item);
  const std::size_t most = limits.max_size + 1;
  std::vector<unsigned char> bytes;
  bytes.reserve(std::min(std::max<std::size_t>(size_hint + 1, std::size_t{1} << 16), most));
  unsigned char block[std::size_t{1} << 16];
  for (;;) {
    if (bytes.size() == bytes.capacity()) {
      std::size_t next = std::min(bytes.capacity() * 2, most);
      if (most - next < next) next = most;
      bytes.reserve(next);
    }
    const std::size_t room = std::min(sizeof block, bytes.capacity() - bytes.size());
    const ssize_t got = read(fd, block, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      OpenFailure(path, errno);
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), block, block + got);
    if (stream) {
      checks.Check(bytes.data(), bytes.size());
    } else if (bytes.size() > limits.max_size) {
      TooLarge(item, limits.max_size, "");
    }
  }
  bytes.shrink_to_fit();
  return bytes;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& o) const {
  return device == o.device && inode == o.inode && size == o.size && modified_ns == o.modified_ns &&
         changed_ns == o.changed_ns;
}

bool StampOf(const std::string& path, FileStamp& stamp) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  stamp = StampOfStatus(status);
  return true;
}

bool KindOf(const std::string& path, FileKind& kind) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) return false;
  kind = KindOfMode(status.st_mode);
  return true;
}

const char* KindName(FileKind kind) {
  switch (kind) {
    case FileKind::kRegular:
      return "a regular file";
    case FileKind::kPipe:
      return "a named pipe";
    case FileKind::kDirectory:
      return "a directory";
    case FileKind::kCharacterDevice:
      return "a character device";
    case FileKind::kBlockDevice:
      return "a block device";
    case FileKind::kSocket:
      return "a socket";
    case FileKind::kOther:
      break;
  }
  return "not a regular file";
}

std::vector<unsigned char> ReadLimited(const std::string& path, const ReadLimits& limits,
                                       const ExceptionItem& item, bool pipes) {
  if (path == "-") return ReadAll(STDIN_FILENO, path, limits, item, true);
  struct stat status {};
  const Descriptor file(OpenInput(path, pipes, status));
  const bool regular = S_ISREG(status.st_mode);
  if (regular && static_cast<unsigned long long>(status.st_size) > limits.max_size) {
    TooLarge(item, limits.max_size, std::to_string(status.st_size));
  }
  return ReadAll(file.get(), path, limits, item, !regular,
                 regular ? static_cast<std::size_t>(status.st_size) : 0);
}

MappedFile::MappedFile(const std::string& path, std::size_t max_size, const ExceptionItem& item)
    : name_(path) {
  const ReadLimits limits{max_size, max_size};
  if (path == "-") {
    copy_ = ReadAll(STDIN_FILENO, path, limits, item, true);
  } else {
    struct stat status {};
    Descriptor file(OpenInput(path, true, status));
    const bool regular = S_ISREG(status.st_mode);
    const auto size = static_cast<unsigned long long>(status.st_size);
    if (regular && size > max_size) TooLarge(item, max_size, std::to_string(size));
    if (regular && size > 0) {
      size_ = static_cast<std::size_t>(size);
      if (Map(file.get(), false)) {
        file.Release();
        return;
      }
      // Not mapped (nor guarded): read whole.
      copy_ = ReadAll(file.get(), path, limits, item, false, size_);
    } else {
      // A pipe, or a file that tells no size (of /proc): read as it comes.
      copy_ = ReadAll(file.get(), path, limits, item, true);
    }
  }
  data_ = copy_.data();
  size_ = copy_.size();
  if (size_ == 0) throw FormatError(item, "empty input");
}

MappedFile::MappedFile(int fd, std::size_t size, const std::string& name, bool populate)
    : size_(size), name_(name) {
  Descriptor file(fd);
  if (size_ != 0 && Map(file.get(), populate)) {
    file.Release();
    return;
  }
  // Read instead, whole.
  copy_.resize(size_);
  std::size_t got = 0;
  while (got < size_) {
    const ssize_t n = pread(file.get(), copy_.data() + got, size_ - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) OpenFailure(name, n < 0 ? errno : EIO);
    got += static_cast<std::size_t>(n);
  }
  data_ = copy_.data();
}

bool MappedFile::Map(int fd, bool populate) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return false;
  void* at = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE | (populate ? MAP_POPULATE : 0), fd, 0);
  if (at == MAP_FAILED) return false;
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  mapped_size_ = (size_ + page - 1) / page * page;
  slot_ = Guard(at, mapped_size_, &name_);
  if (slot_ < 0) {  // every slot taken: not mapped unguarded
    munmap(at, size_);
    return false;
  }
  data_ = static_cast<const unsigned char*>(at);
  mapped_ = true;
  stamp_ = StampOfStatus(status);
  fd_ = fd;
  return true;
}

MappedFile::~MappedFile() {
  if (mapped_) {
    Unguard(slot_);
    munmap(const_cast<unsigned char*>(data_), mapped_size_);
  }
  if (fd_ >= 0) close(fd_);
}

bool MappedFile::Faulted() const {
  return mapped_ && slots[slot_].faulted.load(std::memory_order_acquire);
}

bool MappedFile::Modified() const {
  if (!mapped_) return false;
  if (Faulted()) return true;
  // Its size and modification time: its change time moves too when it is only unlinked
  // (replaced by a rename), which leaves what is mapped as it was.
  struct stat status {};
  if (fstat(fd_, &status) != 0) return true;
  const FileStamp now = StampOfStatus(status);
  return now.size != stamp_.size || now.modified_ns != stamp_.modified_ns;
}

void MappedFile::ThrowIfChanged() const {
  if (!Modified()) return;
  OstrelException e(OstrelException::OPENFILE);
  e.AppendDetail(name_ + ": changed while it was read");
  throw e;
}

FileWatch MappedFile::Watch() const {
  if (!mapped_) return FileWatch();
  const int fd = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) OpenFailure(name_, errno);
  return FileWatch(fd, stamp_, name_);
}

FileWatch::~FileWatch() {
  if (fd_ >= 0) close(fd_);
}

FileWatch::FileWatch(FileWatch&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), stamp_(other.stamp_), name_(std::move(other.name_)) {}

FileWatch& FileWatch::operator=(FileWatch&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    stamp_ = other.stamp_;
    name_ = std::move(other.name_);
  }
  return *this;
}

bool FileWatch::Modified() const {
  if (fd_ < 0) return false;
  struct stat status {};
  if (fstat(fd_, &status) != 0) return true;
  const FileStamp now = StampOfStatus(status);
  return now.size != stamp_.size || now.modified_ns != stamp_.modified_ns;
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
  // Rounds inward, so pages shared with bytes outside the range stay. With 4096-byte pages, [5000,
  // 20000) gives first 8192 and last 16384, two pages; [100, 4000) gives 4096 and 0, so nothing is
  // released.
  const std::size_t first = (from + page - 1) / page * page;
  const std::size_t last = to / page * page;
  if (first < last) madvise(const_cast<unsigned char*>(data_) + first, last - first, MADV_DONTNEED);
}

std::string MappedFile::FaultedName() {
  if (!any_fault.load(std::memory_order_acquire)) return "";
  const std::lock_guard<std::mutex> lock(faults_mutex);
  for (const Slot& slot : slots) {
    if (slot.state.load(std::memory_order_acquire) == kLive &&
        slot.faulted.load(std::memory_order_acquire)) {
      return *slot.name;
    }
  }
  return closed_faults != nullptr && !closed_faults->empty() ? closed_faults->front() : "";
}

long long RegularFileSize(const std::string& path) {
  struct stat status {};
  // stat follows symbolic links, so a link to a regular file gives its target's size.
  if (path == "-" || stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return -1;
  return static_cast<long long>(status.st_size);
}

}  // namespace ostrel
