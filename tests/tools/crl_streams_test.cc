// The streams of crl check's answers: lines taken from standard input in blocks, and what
// is ready read without waiting; the output buffer held in memory, and texts larger than
// it written in their place.

#include "ostrel/crl_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/cli.h"

namespace {

using ostrel::LineReader;
using ostrel::OutputBuffer;

// A folder of its own for the files a test writes.
class CrlStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("ostrel_crl_streams_test_" + std::to_string(::getpid()) + "_" + info->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A descriptor open on a file holding text.
  int Open(const std::string& name, const std::string& text) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << text;
    const int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    return fd;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

// Every line, taken as the bulk loop takes them: one by Next, then what the buffer holds
// by TakeBuffered in runs of at most max.
std::vector<std::string> TakeAll(int fd, std::size_t capacity, std::size_t max) {
  LineReader in(fd, nullptr, capacity);
  std::vector<std::string> lines;
  std::string_view line;
  std::vector<std::string_view> taken;
  while (in.Next(line)) {
    lines.emplace_back(line);
    for (;;) {
      taken.clear();
      const std::size_t got = in.TakeBuffered(taken, max);
      EXPECT_EQ(got, taken.size());
      EXPECT_LE(got, max);
      for (const std::string_view t : taken) lines.emplace_back(t);
      if (got == 0) break;
    }
  }
  return lines;
}

// The lines of text by Next alone.
std::vector<std::string> NextAll(int fd) {
  LineReader in(fd, nullptr, 64);
  std::vector<std::string> lines;
  std::string_view line;
  while (in.Next(line)) lines.emplace_back(line);
  return lines;
}

// Lines of every length around the sixteen-octet blocks the line breaks are looked for
// in, empty lines, CRs kept, runs of breaks in one block and a last line without its LF:
// TakeBuffered gives the lines Next gives, in order, whatever the buffer and the most
// asked for at a time.
TEST_F(CrlStreamsTest, TakeBufferedGivesTheLinesNextGives) {
  std::string text;
  for (int length = 0; length < 40; ++length) {
    text += std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
    text += length % 7 == 0 ? "\r\n" : "\n";
  }
  text += "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";  // a block of breaks alone
  text += "7E01\n-02\n0x03\nlast without a break";
  const int reference_fd = Open("lines.txt", text);
  const std::vector<std::string> expected = NextAll(reference_fd);
  close(reference_fd);
  ASSERT_EQ(expected.back(), "last without a break");
  const struct {
    std::size_t capacity;
    std::size_t max;
  } cases[] = {{64, 1}, {64, 3}, {64, 1000}, {100, 16}, {4096, 1}, {4096, 5}, {4096, 100000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.capacity) + " " + std::to_string(c.max));
    const int fd = Open("lines.txt", text);
    EXPECT_EQ(TakeAll(fd, c.capacity, c.max), expected);
    close(fd);
  }
}

// ReadReady reads what a pipe has, never waits for what it has not, and keeps the lines
// already given valid; the end of the input is seen once the writer has gone.
TEST_F(CrlStreamsTest, ReadReadyTakesWhatIsReadyWithoutWaiting) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const auto put = [&](const std::string& text) {
    ASSERT_EQ(write(pipe_fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  };
  LineReader in(pipe_fds[0], nullptr, 4096);
  put("01\n02\n");
  std::string_view line;
  ASSERT_TRUE(in.Next(line));
  EXPECT_EQ(line, "01");
  std::vector<std::string_view> batch = {line};
  EXPECT_EQ(in.TakeBuffered(batch, 100), 1U);
  // Nothing more has come: no read, and no wait for the writer (still open).
  EXPECT_FALSE(in.ReadReady());
  put("03\n04");
  EXPECT_TRUE(in.ReadReady());
  EXPECT_EQ(in.TakeBuffered(batch, 100), 1U);  // "04" has no break yet
  ASSERT_EQ(batch.size(), 3U);
  EXPECT_EQ(batch[0], "01");
  EXPECT_EQ(batch[1], "02");
  EXPECT_EQ(batch[2], "03");
  close(pipe_fds[1]);
  EXPECT_FALSE(in.ReadReady());  // the end
  ASSERT_TRUE(in.Next(line));
  EXPECT_EQ(line, "04");
  EXPECT_FALSE(in.Next(line));
  close(pipe_fds[0]);
}

// Held in memory, the buffer grows to hold whatever is appended, in order; Clear empties
// it and appending starts again.
TEST_F(CrlStreamsTest, OutputHeldInMemoryGrowsAndClears) {
  OutputBuffer held(OutputBuffer::InMemory(), 8);
  std::string expected;
  for (int i = 0; i < 200; ++i) {
    const std::string piece(static_cast<std::size_t>(i % 23), static_cast<char>('A' + i % 26));
    held.Append(piece);
    held.Append('\n');
    expected += piece + "\n";
  }
  held.Flush();  // nothing to write to: the bytes stay
  EXPECT_EQ(held.Held(), expected);
  held.Clear();
  EXPECT_EQ(held.Held(), "");
  held.Append("again");
  EXPECT_EQ(held.Held(), "again");
}

// A text larger than the buffer goes out after what the buffer holds and before what
// comes after it; the check before a write runs for it too, and when the check throws it
// is not written.
TEST_F(CrlStreamsTest, TextLargerThanTheBufferIsWrittenInItsPlaceAndChecked) {
  const std::string large(1000, 'x');
  {
    const int fd = open(PathOf("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    OutputBuffer out(fd, 64);
    out.Append("before\n");
    out.Append(large);
    out.Append("after\n");
    out.Flush();
    close(fd);
  }
  EXPECT_EQ(Read("out.txt"), "before\n" + large + "after\n");
  {
    const int fd = open(PathOf("checked.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    OutputBuffer out(fd, 64);
    bool changed = false;
    out.CheckBeforeWrite([&] {
      if (changed) throw std::runtime_error("changed");
    });
    out.Append("before\n");
    out.Flush();
    changed = true;
    EXPECT_THROW(out.Append(large), std::runtime_error);
    changed = false;
    out.Flush();
    close(fd);
  }
  EXPECT_EQ(Read("checked.txt"), "before\n");
}

}  // namespace
