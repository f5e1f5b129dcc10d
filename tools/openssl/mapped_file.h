// A file's bytes for reading: a read-only mapping of a regular file, or the bytes of a
// pipe or standard input read into memory.

#ifndef OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_
#define OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"

namespace ostrel {

class MappedFile {
 public:
  // The file at path ("-": standard input). A file larger than max_size bytes is refused
  // before any of it is read (a pipe: once more than that has arrived). Throws OPENFILE
  // (detail: path and the system's reason) when it cannot be opened or read, and
  // FormatError(item, ...) when it is empty or larger than max_size.
  MappedFile(const std::string& path, std::size_t max_size,
             const OstrelSDK::Common::ExceptionItem& item);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when the bytes are a mapping of the file (not a copy).
  bool mapped() const { return mapped_; }

  // Tells the system the bytes will be read soon.
  void AdviseSequential() const;
  // Makes every page of a mapping readable without a fault, the work split between
  // threads, once (later calls do nothing): for a pass that reads all of it on one thread.
  // Only advice: nothing changes where the system does not take it.
  void Populate() const;
  // Gives back the memory of the whole pages inside [from, to) of a mapping: they are
  // read from the file again if they are read again. A copy keeps its bytes.
  void Release(std::size_t from, std::size_t to) const;

 private:
  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
  mutable std::once_flag populated_;
  std::vector<unsigned char> copy_;  // what was read, when not mapped
};

// The size of the file at path when it is a regular file, or -1 (a pipe, a terminal, a
// file that cannot be opened: reading it then says why).
long long RegularFileSize(const std::string& path);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OPENSSL_MAPPED_FILE_H_
