// The one way the tool writes a file: the whole result goes to a temporary file beside
// the target, which replaces the target only once it is complete and on disk, so that a
// refused input, a write error, a full disk, a signal or a crash never leaves the target
// half written or destroyed, nor a stray file beside it. The result is the file that
// writing with the shell's '>' would give: the same file (through symbolic links), the
// same mode, owner and group, and devices, pipes and terminals written in place.
//
// Depends on the standard library and POSIX only, and throws a type of its own, so that
// any tool or library can use it and word its errors as it likes.

#ifndef OSTREL_TOOLS_FILEIO_ATOMIC_OUTPUT_H_
#define OSTREL_TOOLS_FILEIO_ATOMIC_OUTPUT_H_

#include <sys/stat.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel {
namespace fileio {

// What went wrong with an output.
enum class OutputProblem {
  kCannotOpen,     // a file written in place (a device, a pipe) could not be opened
  kCannotWrite,    // the temporary file could not be made, written, flushed or closed
  kCannotReplace,  // the finished file could not be renamed over the target
  kNotWritable,    // the user could not write the target (or its folder) with '>'
  kNoSpace,        // no space left on the file system, or over the disk quota
  kTooLarge,       // over the file size limit (RLIMIT_FSIZE) or the file system's
};

// The error of an output. what() is an English line for callers that show it as it is;
// a tool words it from the fields.
class OutputError : public std::runtime_error {
 public:
  OutputError(std::string name, OutputProblem problem, int error, std::string folder = "");

  // The output as it was named ("" for standard output).
  const std::string& Name() const { return name_; }
  OutputProblem Problem() const { return problem_; }
  // The system's error number (errno) behind it.
  int Error() const { return error_; }
  // The folder concerned when the problem is the folder's (it cannot be written, so the
  // file cannot be replaced); "" otherwise.
  const std::string& Folder() const { return folder_; }

 private:
  std::string name_;
  OutputProblem problem_;
  int error_;
  std::string folder_;
};

// The problem that the error number error stands for when it comes from a step whose
// failure is otherwise: ENOSPC and EDQUOT no space, EFBIG too large, EACCES, EPERM and
// EROFS not writable.
OutputProblem ProblemOf(int error, OutputProblem otherwise);

// A buffered output to a file or to standard output.
//
// For a path, what Write() is given goes to a new file beside the target (made with
// O_EXCL and O_CLOEXEC, mode 0600 while it is written), which Commit() gives the old
// file's mode, owner and group (owner and group as far as the system permits; permission
// bits of a group that could not be kept are narrowed to those others had, so that no one
// gains access), or, for a new file, 0644 less the umask (the group and others never get
// write permission, whatever the umask); then flushes it to disk (fsync), renames it over
// the target and flushes the folder. Without Commit() the temporary file is removed and
// the target keeps what it held.
//
// The target is the path, or the end of its chain of symbolic links, which stay links (a
// dangling link: the file it names is made, as '>' makes it). A link is not followed
// where the system's protection of world-writable sticky folders would refuse it, nor is
// a file there replaced that neither the user nor the folder's owner owns. A device, a
// pipe, a terminal or any other file that is not a regular file is opened and written in
// place, with no temporary file. A target the user could not write with '>' (a read-only
// file, or a file on a read-only file system; root is refused only where '>' refuses
// root) is refused, and so is a target in a folder the user cannot write (the rename
// needs it).
//
// While an output lives, SIGINT, SIGTERM and SIGHUP (those whose action is the default)
// remove every temporary file of the process's live outputs and end the process by the
// same signal; SIGXFSZ (when its action is the default) is ignored, so that a write past
// the file size limit fails as too large instead of ending the process. Signals ignored
// or handled by the program keep their handling, and the defaults come back when the
// last output is gone. SIGKILL, of course, leaves the temporary file.
//
// Every failure throws OutputError naming the output; the target then keeps what it
// held, and no temporary file is left once the object is destroyed.
class AtomicOutput {
 public:
  // "-" or "": standard output (what std::cout and stdout hold is flushed first, so the
  // bytes come in order), written as it is, never closed. Otherwise resolves the target
  // and makes the temporary file now, or opens the target written in place (a pipe with
  // no reader waits for one, as '>' does); throws when it cannot.
  explicit AtomicOutput(const std::string& path);
  // Removes the temporary file unless Commit() succeeded; never throws.
  ~AtomicOutput();
  AtomicOutput(const AtomicOutput&) = delete;
  AtomicOutput& operator=(const AtomicOutput&) = delete;

  // Appends size bytes; large writes go out at once, small ones through the buffer.
  void Write(const void* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }

  // Writes what is buffered; for a temporary file then does the steps above and replaces
  // the target, for a file written in place closes it, and flushes standard output. Call
  // once; after a throw the target holds what it held before.
  void Commit();

  // The output as it was named: the path as given, "" for standard output.
  const std::string& Name() const { return name_; }
  // The file that is written: the end of the chain of links ("" for standard output).
  const std::string& Target() const { return target_; }

 private:
  // Holds the signals' handling (above) while the output lives.
  struct SignalHold {
    SignalHold();
    ~SignalHold();
    SignalHold(const SignalHold&) = delete;
    SignalHold& operator=(const SignalHold&) = delete;
  };
  // The descriptor written and the temporary file: closed and removed when destroyed.
  struct Pending {
    int fd = -1;
    bool owns_fd = false;   // false for standard output
    std::string temporary;  // "" when written in place
    int slot = -1;          // its place in the table that the signals clean up
    Pending() = default;
    ~Pending();
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
  };

  void OpenTarget();
  void OpenInPlace(const struct stat& folder);
  void MakeTemporary(const struct stat& folder);
  void Flush();
  void WriteAll(const char* data, std::size_t size);
  [[noreturn]] void Fail(OutputProblem problem, int error, const std::string& folder = "") const;

  SignalHold hold_;  // first made, last undone: after the temporary file is gone
  std::string name_;
  std::string target_;
  std::string folder_;   // the target's folder
  bool exists_ = false;  // the target existed when the output was opened: its status in old_
  struct stat old_ {};
  Pending pending_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace fileio
}  // namespace ostrel

#endif  // OSTREL_TOOLS_FILEIO_ATOMIC_OUTPUT_H_
