// Where a command writes its result: standard output, or a file that is replaced only
// once the whole result is written, so that a refused input, a write error or a crash
// never destroys what the file held before.

#ifndef OSTREL_TOOLS_OSTREL_OUTPUT_FILE_H_
#define OSTREL_TOOLS_OSTREL_OUTPUT_FILE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace ostrel {

// A buffered output. For a path, the bytes go to a new temporary file beside it (same
// folder, so the rename cannot cross file systems), which Commit() renames over the path;
// without Commit() the temporary file is removed and the path keeps what it held. A path
// that names something other than a regular file (a device such as /dev/null, a pipe) is
// opened and written in place, as there is nothing there to keep. A symbolic link is
// followed: its target is replaced and the link stays.
//
// Every write is checked. Errors are thrown as CliError (exit status 2) whose text names
// the output: "standard output" or the path. An interrupt, termination or hang-up signal
// that ends the process removes the temporary file too (that of the first OutputFile
// open at the time; signals ignored or handled elsewhere are left so).
class OutputFile {
 public:
  // "-" or "": standard output (what std::cout holds is flushed first, so the bytes
  // come in order). Otherwise makes the temporary file now; throws when it cannot.
  explicit OutputFile(const std::string& path);
  // Removes the temporary file unless Commit() succeeded; never throws.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Appends size bytes; large writes go out at once, small ones through the buffer.
  void Write(const char* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // Writes what is buffered. For a file, then makes it durable (fsync), closes it and
  // renames it over the path. Standard output is flushed, not closed. After a throw the
  // path still holds what it held before.
  void Commit();

  // How the output is named in messages: "standard output" or the path as given.
  const std::string& Name() const { return name_; }

 private:
  void Flush();
  void WriteAll(const char* data, std::size_t size);
  [[noreturn]] void Fail(const std::string& what, int error) const;

  std::string name_;       // for messages
  std::string target_;     // the file replaced on Commit(); "" when written in place
  std::string temporary_;  // the temporary file, while it exists
  int fd_ = -1;
  bool owns_fd_ = false;        // false for standard output
  bool holds_pending_ = false;  // the temporary file is the one a fatal signal removes
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_OUTPUT_FILE_H_
