// Standard input and output for the commands that answer one line per query: a reader
// of lines with a buffer of its own, and one output buffer written when full and before
// the reader waits for input, so that a caller over a pipe sees each answer before it
// writes the next query.

#ifndef OSTREL_TOOLS_OSTREL_CRL_STREAMS_H_
#define OSTREL_TOOLS_OSTREL_CRL_STREAMS_H_

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Bytes for a descriptor (standard output), written when the buffer fills and on Flush;
// or, made without one, bytes held in memory, the buffer growing as they come.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd, std::size_t capacity = std::size_t{64} << 10);
  // Held in memory (Held), with room for capacity bytes to begin with. The tag keeps a
  // capacity from being taken for a descriptor.
  struct InMemory {};
  OutputBuffer(InMemory, std::size_t capacity);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  // Flushes what is left; errors are lost here (call Flush to see them).
  ~OutputBuffer();

  void Append(std::string_view text) {
    if (text.size() > capacity_ - used_) {
      Spill(text);
      return;
    }
    text.copy(data_.get() + used_, text.size());
    used_ += text.size();
  }
  void Append(char c) {
    if (used_ == capacity_) Flush();
    data_[used_++] = c;
  }
  // Writes what is buffered; throws an input error ("standard output: write error")
  // when the descriptor refuses it. Held in memory: does nothing.
  void Flush();
  // What is held, of a buffer in memory; Clear empties it, its room kept.
  std::string_view Held() const { return std::string_view(data_.get(), used_); }
  void Clear() { used_ = 0; }
  // check runs before each write of what is buffered; when it throws, what is buffered
  // is dropped, never written.
  void CheckBeforeWrite(std::function<void()> check) { check_ = std::move(check); }
  // When the descriptor is a pipe, asks the system to make its buffer at least as large
  // as this one's, so that a write seldom waits for the reader to drain it; only advice.
  void WidenPipe() const;

 private:
  void Spill(std::string_view text);

  int fd_;  // -1: held in memory
  std::size_t capacity_;
  std::unique_ptr<char[]> data_;  // capacity_ bytes, not cleared beforehand
  std::size_t used_ = 0;
  std::function<void()> check_;
};

// Lines from a descriptor (standard input), read in large pieces. Before each read that
// may wait, before_wait's Flush is called.
class LineReader {
 public:
  LineReader(int fd, OutputBuffer* before_wait, std::size_t capacity = std::size_t{64} << 10);
  // The next line without its LF (a CR before it is kept), valid until the next call;
  // false at the end of the input. Throws an input error ("standard input: read error")
  // when reading fails.
  bool Next(std::string_view& line);
  // The next line when the buffer holds the whole of it, as Next gives it; false, with
  // nothing read or flushed, when it does not. Lines given before stay valid until the
  // next call of Next.
  bool NextBuffered(std::string_view& line);
  // Appends to lines every line the buffer holds the whole of, as NextBuffered gives them,
  // up to max lines in all; returns how many it appended. Lines given before stay valid
  // until the next call of Next.
  std::size_t TakeBuffered(std::vector<std::string_view>& lines, std::size_t max);
  // Reads what the descriptor has ready, without waiting and without flushing, into the
  // room after what the buffer holds: true when something was read. Lines given before
  // stay valid. Throws as Next does.
  bool ReadReady();
  // How many reads of the descriptor brought input so far.
  std::size_t Reads() const { return reads_; }

 private:
  bool Fill();

  int fd_;
  OutputBuffer* before_wait_;
  std::vector<char> data_;
  std::size_t begin_ = 0;  // the unread bytes: [begin_, end_)
  std::size_t end_ = 0;
  bool eof_ = false;
  std::size_t reads_ = 0;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_STREAMS_H_
