// AtomicOutput: a temporary file beside the target renamed over it once complete, or the
// target written in place when it is no regular file; the cleanup on fatal signals.

#include "fileio/atomic_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <utility>

namespace ostrel {
namespace fileio {
namespace {

constexpr std::size_t kBufferBytes = std::size_t{256} * 1024;
// As the kernel counts: a chain of more links than this is taken for a loop.
constexpr int kMaxLinks = 40;
// The most of the target's name that the temporary file's name takes, so that it stays
// within NAME_MAX with the dot and the six characters of its own.
constexpr std::size_t kMaxNamePart = 200;

// --- The temporary files that a fatal signal removes ----------------------------------

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// One per live temporary file. The handler reads only these atomics, so that a file is
// either fully named here or not at all; owner keeps a forked child from removing its
// parent's files.
struct Slot {
  std::atomic<bool> taken{false};
  std::atomic<pid_t> owner{0};
  std::atomic<const char*> path{nullptr};  // set while the file exists
};
static_assert(std::atomic<const char*>::is_always_lock_free, "read in a signal handler");
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

constexpr int kSlotCount = 256;
Slot slots[kSlotCount];

extern "C" void RemoveTemporariesAndEnd(int signal_number) {
  const pid_t self = ::getpid();
  for (Slot& slot : slots) {
    const char* path = slot.path.load(std::memory_order_acquire);
    if (path != nullptr && slot.owner.load(std::memory_order_relaxed) == self) ::unlink(path);
  }
  // The default action, taken as this handler returns: the signal is blocked until then.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
}

// A free slot, taken; -1 when every one is in use.
int TakeSlot() {
  for (int i = 0; i < kSlotCount; ++i) {
    bool expected = false;
    if (slots[i].taken.compare_exchange_strong(expected, true)) return i;
  }
  return -1;
}

void Arm(int slot, const char* path) {
  slots[slot].owner.store(::getpid(), std::memory_order_relaxed);
  slots[slot].path.store(path, std::memory_order_release);
}

void FreeSlot(int slot) {
  slots[slot].path.store(nullptr, std::memory_order_release);
  slots[slot].taken.store(false, std::memory_order_release);
}

// The cleanup signals held back in this thread while a temporary file is made and named,
// renamed or removed, so that none comes between the two.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal_number : kCleanupSignals) sigaddset(&set, signal_number);
    ::pthread_sigmask(SIG_BLOCK, &set, &old_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

// What the live outputs changed in the signals' handling, undone by the last one.
std::mutex hold_mutex;
int hold_count = 0;
bool cleanup_installed[std::size(kCleanupSignals)] = {};
bool xfsz_ignored = false;

bool HasDefaultAction(int signal_number) {
  struct sigaction now {};
  return ::sigaction(signal_number, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 &&
         now.sa_handler == SIG_DFL;
}

// Sets signal_number's action to handler when it is still replace (the program may have
// set its own since).
void ReplaceAction(int signal_number, void (*replace)(int), void (*handler)(int)) {
  struct sigaction now {};
  if (::sigaction(signal_number, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0 ||
      now.sa_handler != replace) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (const int blocked : kCleanupSignals) sigaddset(&action.sa_mask, blocked);
  ::sigaction(signal_number, &action, nullptr);
}

// --- Paths and the system's rules -----------------------------------------------------

// The folder of path ("." for a bare name, "/" for one at the root) and its last part.
void SplitPath(const std::string& path, std::string* folder, std::string* last) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    *folder = ".";
    *last = path;
    return;
  }
  *last = path.substr(slash + 1);
  std::size_t end = slash;
  while (end > 0 && path[end - 1] == '/') --end;
  *folder = end == 0 ? "/" : path.substr(0, end);
}

// name inside folder.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder == ".") return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Whether the system's protection of world-writable sticky folders (such as /tmp)
// applies to an entry of owner in folder: it is not followed (a link) nor opened with
// O_CREAT (a file, a pipe) but by the entry's or the folder's owner, root included.
bool Protected(const struct stat& folder, uid_t owner) {
  return (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0 &&
         owner != ::geteuid() && owner != folder.st_uid;
}

// Whether a file of owner in folder may not be replaced by a rename: in a sticky folder
// only the file's or the folder's owner may (and root, but where it is protected).
bool StickyRefuses(const struct stat& folder, uid_t owner) {
  if (Protected(folder, owner)) return true;
  return (folder.st_mode & S_ISVTX) != 0 && ::geteuid() != 0 && owner != ::geteuid() &&
         folder.st_uid != ::geteuid();
}

// The process's umask, read without changing it where the system tells it.
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "Umask:") == 0) {
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8)) & 0777;
    }
  }
  // Else read by setting it, which another thread could see for an instant.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

// Gives the file at fd the owner and group of old as far as the system permits (root may
// give any; a user may give a group of its own), and narrows mode so that no one gains
// by what could not be kept: no set-user-ID bit for another owner, and for another group
// no set-group-ID bit and no group permission that others lacked.
bool KeepOwner(int fd, const struct stat& old, mode_t* mode) {
  struct stat now {};
  if (::fstat(fd, &now) != 0) return false;
  bool owner = now.st_uid == old.st_uid;
  bool group = now.st_gid == old.st_gid;
  if (!owner || !group) {
    if (::fchown(fd, old.st_uid, old.st_gid) == 0) {
      owner = group = true;
    } else if (!group && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0) {
      group = true;
    }
  }
  if (!owner) *mode &= ~static_cast<mode_t>(S_ISUID);
  if (!group) {
    const mode_t others_as_group = (*mode & S_IRWXO) << 3;
    *mode = (*mode & ~static_cast<mode_t>(S_ISGID | S_IRWXG)) | (*mode & S_IRWXG & others_as_group);
  }
  return true;
}

// The rename to disk; without it a crash can leave the old file, still whole. Its failure
// changes nothing the caller can mend: the target already holds the new file.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  static_cast<void>(::fsync(fd));
  ::close(fd);
}

// Asks for a pipe buffer of one of ours (the default, 64 KiB, costs a switch to the
// reader every 64 KiB); fd is left as it was when it is no pipe or the system refuses.
void WidenPipe(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
    static_cast<void>(::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(kBufferBytes)));
  }
}

const char* Words(OutputProblem problem) {
  switch (problem) {
    case OutputProblem::kCannotOpen:
      return "cannot open";
    case OutputProblem::kCannotWrite:
      return "cannot write";
    case OutputProblem::kCannotReplace:
      return "cannot replace";
    case OutputProblem::kNotWritable:
      return "not writable";
    case OutputProblem::kNoSpace:
      return "no space left";
    case OutputProblem::kTooLarge:
      return "file too large";
  }
  return "cannot write";
}

std::string EnglishLine(const std::string& name, OutputProblem problem, int error,
                        const std::string& folder) {
  std::string line = name.empty() ? "standard output" : name;
  line += ": ";
  line += Words(problem);
  if (!folder.empty()) line += " (folder " + folder + ")";
  return line + ": " + std::strerror(error);
}

}  // namespace

OutputError::OutputError(std::string name, OutputProblem problem, int error, std::string folder)
    : std::runtime_error(EnglishLine(name, problem, error, folder)),
      name_(std::move(name)),
      problem_(problem),
      error_(error),
      folder_(std::move(folder)) {}

OutputProblem ProblemOf(int error, OutputProblem otherwise) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return OutputProblem::kNoSpace;
    case EFBIG:
      return OutputProblem::kTooLarge;
    case EACCES:
    case EPERM:
    case EROFS:
      return OutputProblem::kNotWritable;
    default:
      return otherwise;
  }
}

AtomicOutput::SignalHold::SignalHold() {
  const std::lock_guard<std::mutex> lock(hold_mutex);
  if (hold_count++ > 0) return;
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    // An ignored signal (nohup) or one the program handles keeps its handling.
    cleanup_installed[i] = HasDefaultAction(kCleanupSignals[i]);
    if (cleanup_installed[i]) ReplaceAction(kCleanupSignals[i], SIG_DFL, RemoveTemporariesAndEnd);
  }
  xfsz_ignored = HasDefaultAction(SIGXFSZ);
  if (xfsz_ignored) ReplaceAction(SIGXFSZ, SIG_DFL, SIG_IGN);
}

AtomicOutput::SignalHold::~SignalHold() {
  const std::lock_guard<std::mutex> lock(hold_mutex);
  if (--hold_count > 0) return;
  for (std::size_t i = 0; i < std::size(kCleanupSignals); ++i) {
    if (cleanup_installed[i]) ReplaceAction(kCleanupSignals[i], RemoveTemporariesAndEnd, SIG_DFL);
    cleanup_installed[i] = false;
  }
  if (xfsz_ignored) ReplaceAction(SIGXFSZ, SIG_IGN, SIG_DFL);
  xfsz_ignored = false;
}

AtomicOutput::Pending::~Pending() {
  if (owns_fd && fd >= 0) ::close(fd);
  if (slot < 0) return;
  const SignalsBlocked blocked;
  ::unlink(temporary.c_str());
  FreeSlot(slot);
}

AtomicOutput::AtomicOutput(const std::string& path)
    : name_(path == "-" ? "" : path), buffer_(kBufferBytes) {
  if (name_.empty()) {
    std::cout.flush();
    std::fflush(stdout);
    pending_.fd = STDOUT_FILENO;
    WidenPipe(pending_.fd);
    return;
  }
  OpenTarget();
}

// The members undo it all: pending_ closes and removes the temporary file, then hold_
// gives the signals back.
AtomicOutput::~AtomicOutput() = default;

void AtomicOutput::Fail(OutputProblem problem, int error, const std::string& folder) const {
  throw OutputError(name_, problem, error, folder);
}

void AtomicOutput::OpenTarget() {
  // Where '>' would write: the end of the chain of links, or the name that the chain's
  // last link gives when it dangles.
  std::string at = name_;
  std::string last;
  for (int links = 0;; ++links) {
    SplitPath(at, &folder_, &last);
    // "dir/", "/" and "..": a folder ("missing/" too, as '>' says).
    if (last.empty() || last == "." || last == "..") Fail(OutputProblem::kCannotWrite, EISDIR);
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0) {
      if (errno != ENOENT) Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
      break;
    }
    if (!S_ISLNK(st.st_mode)) {
      exists_ = true;
      old_ = st;
      break;
    }
    if (links == kMaxLinks) Fail(OutputProblem::kCannotWrite, ELOOP);
    struct stat folder {};
    if (::stat(folder_.c_str(), &folder) == 0 && Protected(folder, st.st_uid)) {
      Fail(OutputProblem::kNotWritable, EACCES);
    }
    char link[PATH_MAX];
    const ssize_t size = ::readlink(at.c_str(), link, sizeof link);
    if (size < 0) Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
    if (static_cast<std::size_t>(size) >= sizeof link) {
      Fail(OutputProblem::kCannotWrite, ENAMETOOLONG);
    }
    const std::string next(link, static_cast<std::size_t>(size));
    if (next.empty()) Fail(OutputProblem::kCannotWrite, ENOENT);
    at = next.front() == '/' ? next : Join(folder_, next);
  }
  target_ = at;
  if (exists_ && S_ISDIR(old_.st_mode)) Fail(OutputProblem::kCannotWrite, EISDIR);
  struct stat folder {};
  if (::stat(folder_.c_str(), &folder) != 0) {
    Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
  }
  if (exists_ && !S_ISREG(old_.st_mode)) {
    OpenInPlace(folder);
  } else {
    MakeTemporary(folder);
  }
}

void AtomicOutput::OpenInPlace(const struct stat& folder) {
  // A device, a pipe or a terminal: nothing to keep, and a rename would replace the node.
  if (S_ISFIFO(old_.st_mode) && Protected(folder, old_.st_uid)) {
    Fail(OutputProblem::kNotWritable, EACCES);
  }
  int fd = -1;
  do {
    fd = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);  // a pipe's open waits for a reader
  if (fd < 0) Fail(ProblemOf(errno, OutputProblem::kCannotOpen), errno);
  pending_.fd = fd;
  pending_.owns_fd = true;
  struct stat st {};
  // Replaced by a regular file since it was looked at: it would be written over in place.
  if (::fstat(fd, &st) != 0 || S_ISREG(st.st_mode)) Fail(OutputProblem::kCannotOpen, EAGAIN);
  WidenPipe(fd);
}

void AtomicOutput::MakeTemporary(const struct stat& folder) {
  if (exists_) {
    // What '>' checks on the file itself (a read-only file, a read-only file system).
    if (::faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
      Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
    }
    if (StickyRefuses(folder, old_.st_uid)) Fail(OutputProblem::kNotWritable, EACCES);
  }
  // The temporary file is made and renamed in the folder.
  if (::faccessat(AT_FDCWD, folder_.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int error = errno;
    const OutputProblem problem = ProblemOf(error, OutputProblem::kCannotWrite);
    Fail(problem, error, problem == OutputProblem::kNotWritable ? folder_ : "");
  }
  std::string last;
  std::string unused;
  SplitPath(target_, &unused, &last);
  std::string pattern = Join(folder_, "." + last.substr(0, kMaxNamePart) + ".XXXXXX");
  const SignalsBlocked blocked;
  const int slot = TakeSlot();
  if (slot < 0) Fail(OutputProblem::kCannotWrite, EMFILE);
  // O_EXCL, and mode 0600 (less the umask) while it is written.
  const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    FreeSlot(slot);
    Fail(ProblemOf(error, OutputProblem::kCannotWrite), error);
  }
  pending_.fd = fd;
  pending_.owns_fd = true;
  pending_.temporary = std::move(pattern);
  pending_.slot = slot;
  Arm(slot, pending_.temporary.c_str());
}

void AtomicOutput::WriteAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t wrote = ::write(pending_.fd, data, size);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
    }
    data += wrote;
    size -= static_cast<std::size_t>(wrote);
  }
}

void AtomicOutput::Flush() {
  if (used_ == 0) return;
  // Emptied first: after a failure nothing is written twice.
  const std::size_t used = used_;
  used_ = 0;
  WriteAll(buffer_.data(), used);
}

void AtomicOutput::Write(const void* data, std::size_t size) {
  if (size == 0) return;  // data may then be null (an empty vector's)
  const char* bytes = static_cast<const char*>(data);
  if (size <= buffer_.size() - used_) {
    std::memcpy(buffer_.data() + used_, bytes, size);
    used_ += size;
    return;
  }
  Flush();
  if (size >= buffer_.size() / 2) {
    WriteAll(bytes, size);
  } else {
    std::memcpy(buffer_.data(), bytes, size);
    used_ = size;
  }
}

void AtomicOutput::Commit() {
  Flush();
  if (!pending_.owns_fd) return;  // standard output: flushed, left open
  if (pending_.temporary.empty()) {
    const int fd = pending_.fd;
    pending_.fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
      Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
    return;
  }
  // A new file is never writable by others, not even under umask 0: it may be a trust file.
  mode_t mode = exists_ ? old_.st_mode & 07777 : 0644 & ~CurrentUmask();
  if (exists_ && !KeepOwner(pending_.fd, old_, &mode)) Fail(OutputProblem::kCannotWrite, errno);
  if (::fchmod(pending_.fd, mode) != 0) Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
  if (::fsync(pending_.fd) != 0) Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
  const int fd = pending_.fd;
  pending_.fd = -1;
  if (::close(fd) != 0 && errno != EINTR)
    Fail(ProblemOf(errno, OutputProblem::kCannotWrite), errno);
  {
    const SignalsBlocked blocked;
    if (::rename(pending_.temporary.c_str(), target_.c_str()) != 0) {
      Fail(ProblemOf(errno, OutputProblem::kCannotReplace), errno);
    }
    FreeSlot(pending_.slot);
    pending_.slot = -1;
    pending_.temporary.clear();
  }
  SyncFolder(folder_);
}

}  // namespace fileio
}  // namespace ostrel
