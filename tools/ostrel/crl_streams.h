// Standard input and output for the commands that answer one line per query: a reader
// of lines with a buffer of its own, and one output buffer written when full and before
// the reader waits for input, so that a caller over a pipe sees each answer before it
// writes the next query.

#ifndef OSTREL_TOOLS_OSTREL_CRL_STREAMS_H_
#define OSTREL_TOOLS_OSTREL_CRL_STREAMS_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Bytes for a descriptor (standard output), written when the buffer fills and on Flush.
class OutputBuffer {
 public:
  explicit OutputBuffer(int fd, std::size_t capacity = std::size_t{64} << 10);
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  // Flushes what is left; errors are lost here (call Flush to see them).
  ~OutputBuffer();

  void Append(std::string_view text) {
    if (text.size() > capacity_ - used_) {
      Spill(text);
      return;
    }
    text.copy(data_.data() + used_, text.size());
    used_ += text.size();
  }
  void Append(char c) {
    if (used_ == capacity_) Flush();
    data_[used_++] = c;
  }
  // Writes what is buffered; throws an input error ("standard output: write error")
  // when the descriptor refuses it.
  void Flush();
  // check runs before each write of what is buffered; when it throws, what is buffered
  // is dropped, never written.
  void CheckBeforeWrite(std::function<void()> check) { check_ = std::move(check); }
  // When the descriptor is a pipe, asks the system to make its buffer at least as large
  // as this one's, so that a write seldom waits for the reader to drain it; only advice.
  void WidenPipe() const;

 private:
  void Spill(std::string_view text);

  int fd_;
  std::size_t capacity_;
  std::vector<char> data_;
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
