// Line input and buffered output over descriptors.

#include "ostrel/crl_streams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ostrel/cli.h"
#include "ostrel/i18n.h"

namespace ostrel {

OutputBuffer::OutputBuffer(int fd, std::size_t capacity)
    : fd_(fd), capacity_(capacity), data_(new char[capacity]) {}

OutputBuffer::OutputBuffer(InMemory, std::size_t capacity)
    : fd_(-1), capacity_(capacity), data_(new char[capacity]) {}

OutputBuffer::~OutputBuffer() {
  try {
    Flush();
  } catch (const CliError&) {
    // The command has ended; a write error found here has nowhere to go.
  }
}

void OutputBuffer::Flush() {
  if (fd_ < 0) return;
  if (used_ != 0 && check_) {
    try {
      check_();
    } catch (...) {
      used_ = 0;
      throw;
    }
  }
  std::size_t done = 0;
  while (done < used_) {
    const ssize_t wrote = write(fd_, data_.get() + done, used_ - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      used_ = 0;
      InputError(Format(_("standard output: write error: %s"), {std::strerror(errno)}));
    }
    done += static_cast<std::size_t>(wrote);
  }
  used_ = 0;
}

void OutputBuffer::WidenPipe() const {
  struct stat status {};
  if (fd_ < 0 || fstat(fd_, &status) != 0 || !S_ISFIFO(status.st_mode)) return;
  // Twice the buffer, so that a whole buffer fits while the reader holds the last one.
  const int size = fcntl(fd_, F_GETPIPE_SZ);
  const auto want = static_cast<int>(std::min<std::size_t>(2 * capacity_, 1 << 20));
  if (size >= 0 && size < want) static_cast<void>(fcntl(fd_, F_SETPIPE_SZ, want));
}

void OutputBuffer::Spill(std::string_view text) {
  if (fd_ < 0) {
    // In memory: the buffer grows, at least twofold.
    capacity_ = std::max(2 * capacity_, used_ + text.size());
    std::unique_ptr<char[]> grown(new char[capacity_]);
    std::memcpy(grown.get(), data_.get(), used_);
    data_ = std::move(grown);
    text.copy(data_.get() + used_, text.size());
    used_ += text.size();
    return;
  }
  if (text.size() >= capacity_) {
    // Larger than the buffer: written as it is, after what the buffer holds, and checked
    // before as a write of the buffer is.
    Flush();
    if (check_) check_();
    while (!text.empty()) {
      const ssize_t wrote = write(fd_, text.data(), text.size());
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        InputError(Format(_("standard output: write error: %s"), {std::strerror(errno)}));
      }
      text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return;
  }
  while (!text.empty()) {
    if (used_ == capacity_) Flush();
    const std::size_t take = std::min(text.size(), capacity_ - used_);
    text.copy(data_.get() + used_, take);
    used_ += take;
    text.remove_prefix(take);
  }
}

LineReader::LineReader(int fd, OutputBuffer* before_wait, std::size_t capacity)
    : fd_(fd), before_wait_(before_wait), data_(capacity) {}

bool LineReader::Fill() {
  if (eof_) return false;
  // The unread part of a line moves to the front; a line longer than the buffer grows it.
  if (begin_ > 0) {
    std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (end_ == data_.size()) data_.resize(data_.size() * 2);
  // Everything answered so far goes out before a read that may wait for the caller.
  if (before_wait_ != nullptr) before_wait_->Flush();
  for (;;) {
    const ssize_t got = read(fd_, data_.data() + end_, data_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) InputError(Format(_("standard input: read error: %s"), {std::strerror(errno)}));
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    ++reads_;
    return true;
  }
}

bool LineReader::ReadReady() {
  if (eof_ || end_ == data_.size()) return false;
  pollfd ready{fd_, POLLIN, 0};
  for (;;) {
    const int polled = poll(&ready, 1, 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0 || (ready.revents & (POLLIN | POLLHUP)) == 0) return false;
    break;
  }
  for (;;) {
    const ssize_t got = read(fd_, data_.data() + end_, data_.size() - end_);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) InputError(Format(_("standard input: read error: %s"), {std::strerror(errno)}));
    if (got == 0) {
      eof_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    ++reads_;
    return true;
  }
}

std::size_t LineReader::TakeBuffered(std::vector<std::string_view>& lines, std::size_t max) {
  const char* const base = data_.data();
  std::size_t taken = 0;
  std::size_t at = begin_;
  // The line breaks sixteen characters at a time, where there are sixteen to look at.
#ifdef __SSE2__
  const __m128i breaks = _mm_set1_epi8('\n');
  while (taken < max && end_ - at >= 16) {
    const auto* block = reinterpret_cast<const __m128i*>(base + at);
    auto mask =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(block), breaks)));
    const std::size_t block_at = at;
    while (mask != 0 && taken < max) {
      const std::size_t lf = block_at + static_cast<std::size_t>(__builtin_ctz(mask));
      lines.emplace_back(base + begin_, lf - begin_);
      begin_ = lf + 1;
      ++taken;
      mask &= mask - 1;
    }
    if (mask != 0) break;  // max reached inside the block
    at = block_at + 16;
  }
#endif
  std::string_view line;
  while (taken < max && NextBuffered(line)) {
    lines.push_back(line);
    ++taken;
  }
  return taken;
}

bool LineReader::NextBuffered(std::string_view& line) {
  const void* lf = std::memchr(data_.data() + begin_, '\n', end_ - begin_);
  if (lf == nullptr) return false;
  const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data_.data());
  line = std::string_view(data_.data() + begin_, at - begin_);
  begin_ = at + 1;
  return true;
}

bool LineReader::Next(std::string_view& line) {
  std::size_t searched = begin_;
  for (;;) {
    const void* lf = std::memchr(data_.data() + searched, '\n', end_ - searched);
    if (lf != nullptr) {
      const auto at = static_cast<std::size_t>(static_cast<const char*>(lf) - data_.data());
      line = std::string_view(data_.data() + begin_, at - begin_);
      begin_ = at + 1;
      return true;
    }
    searched = end_ - begin_;  // offset after Fill moves the unread part to the front
    if (!Fill()) {
      if (begin_ == end_) return false;
      // A last line without its LF.
      line = std::string_view(data_.data() + begin_, end_ - begin_);
      begin_ = end_;
      return true;
    }
  }
}

}  // namespace ostrel
