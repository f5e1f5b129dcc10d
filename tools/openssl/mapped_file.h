// A file's bytes for reading: a read-only mapping of a regular file, or the bytes of a
// pipe or standard input read into memory, within limits.
//
// A mapping is guarded: when the file is cut short while it is mapped, the read that
// would fault (SIGBUS) gets zeros instead, the mapping is marked Faulted, and every read
// of it from then on gets zeros. The readers check the mark after each pass over the
// bytes and the commands before each answer, so a file that changes while it is read is
// an error, never a crash and never an answer from part of it.

#ifndef OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_
#define OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Exception.h"

namespace ostrel {

// What a file was: enough to tell that another file now stands at its path (device and
// inode), or that it was written since (size, modification and change times).
struct FileStamp {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  long long size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;

  bool operator==(const FileStamp& other) const;
  bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// The stamp of the file at path (links followed) into stamp; false when it cannot be had.
bool StampOf(const std::string& path, FileStamp& stamp);

// The kinds of file the readers tell apart.
enum class FileKind {
  kRegular,
  kPipe,
  kDirectory,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther
};

// The kind of the file at path (links followed) into kind; false when it cannot be had.
bool KindOf(const std::string& path, FileKind& kind);

// "a directory", "a character device", ...: what a refusal says the file is.
const char* KindName(FileKind kind);

// How much a read into memory takes.
struct ReadLimits {
  // Of the whole input.
  std::size_t max_size = std::size_t{64} << 20;
  // Of one item: the whole input when it is DER, or the DER that one PEM block codes.
  std::size_t max_item = std::size_t{64} << 20;
};

// Text a stream may carry before its first PEM BEGIN line (when it is not DER).
constexpr std::size_t kTextBeforePem = std::size_t{1} << 20;

// The whole of the file at path ("-": standard input), read into memory. Only a regular
// file, standard input and (when pipes is set) a named pipe are read; anything else is
// refused before it is opened. A regular file larger than limits.max_size is refused
// before any of it is read. A stream (standard input, a pipe) is refused as soon as what
// has come passes a limit, never after reading more: more than limits.max_size bytes; a
// DER item whose header says it is longer than limits.max_item; a PEM block whose text is
// longer than limits.max_item bytes of DER take; kTextBeforePem bytes without a BEGIN
// line, of what is not (or is no longer) one DER item. Throws OPENFILE (detail: path and
// the system's reason, or what kind of file it is) when it cannot be opened or read,
// FormatError(item, ...) for the limits.
std::vector<unsigned char> ReadLimited(const std::string& path, const ReadLimits& limits,
                                       const OstrelSDK::Common::ExceptionItem& item,
                                       bool pipes = true);

// The open file a mapping was made of, kept after the mapping is gone: whether the file
// was written in place since it was opened, as MappedFile::Modified tells it. Made by
// MappedFile::Watch; one made otherwise, or of a copy, watches nothing.
class FileWatch {
 public:
  FileWatch() = default;
  ~FileWatch();
  FileWatch(FileWatch&& other) noexcept;
  FileWatch& operator=(FileWatch&& other) noexcept;
  FileWatch(const FileWatch&) = delete;
  FileWatch& operator=(const FileWatch&) = delete;

  // Its size or modification time moved since it was opened, or it can no longer be told.
  bool Modified() const;
  // The name the file was opened under.
  const std::string& name() const { return name_; }

 private:
  friend class MappedFile;
  FileWatch(int fd, const FileStamp& stamp, std::string name)
      : fd_(fd), stamp_(stamp), name_(std::move(name)) {}

  int fd_ = -1;  // its own descriptor of the file
  FileStamp stamp_;
  std::string name_;
};

class MappedFile {
 public:
  // The file at path ("-": standard input). A regular file is mapped, a named pipe or
  // standard input read as ReadLimited reads a stream (max_size for both limits); other
  // kinds are refused. A file larger than max_size is refused before any of it is read.
  // Throws OPENFILE (detail: path and the system's reason, or its kind) when it cannot
  // be opened or read, and FormatError(item, ...) when it is empty or over the limits.
  MappedFile(const std::string& path, std::size_t max_size,
             const OstrelSDK::Common::ExceptionItem& item);
  // Maps the first size bytes of fd, an open regular file that the object then owns
  // (closed with it, or when this throws), all of them read in up front with populate;
  // name stands for the file in errors. Throws OPENFILE (detail: name and the system's
  // reason) when it can be neither mapped nor read.
  MappedFile(int fd, std::size_t size, const std::string& name, bool populate);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when the bytes are a mapping of the file (not a copy).
  bool mapped() const { return mapped_; }
  const std::string& name() const { return name_; }
  // The file as it was opened (all zero for standard input).
  const FileStamp& stamp() const { return stamp_; }

  // True once a read of the mapping faulted: the file was cut short while mapped, and
  // the mapping reads as zeros since.
  bool Faulted() const;
  // Faulted, or the open file was written in place since it was opened (its size or
  // modification time moved): bytes read from the mapping may be of another content. A
  // copy is never modified.
  bool Modified() const;
  // Throws OPENFILE (detail: "NAME: changed while it was read") when Modified.
  void ThrowIfChanged() const;
  // A watch of the open file that outlives this (a mapping's; of a copy, none). Throws
  // OPENFILE (detail: the name and the system's reason) when no descriptor is left.
  FileWatch Watch() const;

  // Tells the system the bytes will be read soon.
  void AdviseSequential() const;
  // Makes every page of a mapping readable without a fault, the work split between
  // threads, once (later calls do nothing): for a pass that reads all of it on one thread.
  // Only advice: nothing changes where the system does not take it.
  void Populate() const;
  // Gives back the memory of the whole pages inside [from, to) of a mapping: they are
  // read from the file again if they are read again. A copy keeps its bytes.
  void Release(std::size_t from, std::size_t to) const;

  // The name of a mapping, open or since closed, a read of which faulted; "" when none
  // did. Cheap when none did (one atomic load). Of the whole process: for a command that
  // answers once; what answers many times checks the mappings it read (Modified).
  static std::string FaultedName();

 private:
  // Maps size_ bytes of fd, an open regular file, and guards the mapping, which then owns
  // fd; false when it cannot be mapped or no guard is free (the caller reads it instead).
  bool Map(int fd, bool populate);

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_size_ = 0;  // of the mapping, whole pages
  bool mapped_ = false;
  mutable std::once_flag populated_;
  int fd_ = -1;    // of a regular file, kept open to tell whether it was written since
  int slot_ = -1;  // the mapping's place among the guarded ones
  std::string name_;
  FileStamp stamp_;
  std::vector<unsigned char> copy_;  // what was read, when not mapped
};

// The size of the file at path when it is a regular file, or -1 (a pipe, a terminal, a
// file that cannot be opened: reading it then says why).
long long RegularFileSize(const std::string& path);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_
