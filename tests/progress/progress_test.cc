// Progressable forwarding and the ConsoleProgress bar.

#include "OstrelSDK/Common/Progress.h"

#include <gtest/gtest.h>

#include <climits>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace OstrelSDK {
namespace Common {
namespace {

using testing_util::RecordingSink;

// Exposes the protected reporting calls.
class Operation : public Progressable {
 public:
  using Progressable::Progressable;
  void Script() {
    Begin(3);
    Run(0);
    Run(2);
    Error();
    End();
  }
};

const std::vector<std::string> kScript = {"begin 3", "run 0", "run 2", "error", "end"};

TEST(Progressable, ForwardsToTheSink) {
  RecordingSink sink;
  Operation op(&sink);
  EXPECT_EQ(op.GetProgress(), &sink);
  op.Script();
  EXPECT_EQ(sink.calls, kScript);
}

TEST(Progressable, WithoutSinkDoesNothing) {
  Operation op;
  EXPECT_EQ(op.GetProgress(), nullptr);
  op.Script();
  Operation null_sink(nullptr);
  null_sink.Script();
}

TEST(Progressable, ReplacingAndDetachingTheSink) {
  RecordingSink first;
  RecordingSink second;
  Operation op(&first);
  op.SetProgress(&second);
  op.Script();
  EXPECT_TRUE(first.calls.empty());
  EXPECT_EQ(second.calls, kScript);
  op.SetProgress(nullptr);
  op.Script();
  EXPECT_EQ(second.calls.size(), kScript.size());
}

TEST(Progressable, CopiesShareTheSink) {
  RecordingSink sink;
  Operation op(&sink);
  Operation copy(op);
  Operation assigned;
  assigned = op;
  copy.Script();
  assigned.Script();
  EXPECT_EQ(copy.GetProgress(), &sink);
  EXPECT_EQ(sink.calls.size(), 2 * kScript.size());
}

// Captures std::cout for its lifetime.
class CaptureStdout {
 public:
  CaptureStdout() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  ~CaptureStdout() { std::cout.rdbuf(old_); }
  std::string Text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

const std::string kReference = " ALL\t# # # # # # # # # # # # # # # # # # # # [100%]\n";

std::string Marks(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "# ";
  return s;
}

struct BarCase {
  const char* name;
  int total;
  std::vector<int> steps;
  int run_marks;  // marks printed while running
};

std::vector<int> Range(int from, int to) {
  std::vector<int> v;
  for (int i = from; i < to; ++i) v.push_back(i);
  return v;
}

const BarCase kBarCases[] = {
    {"Ten", 10, Range(0, 10), 10},
    {"Twenty", 20, Range(0, 20), 10},
    {"Hundred", 100, Range(0, 100), 17},
    {"ZeroTotalEveryStep", 0, Range(0, 5), 5},
    {"ZeroTotalPastTwenty", 0, Range(0, 25), 25},
    {"OddStepIntervalTwo", 20, {1, 3, 5}, 0},
    {"IntervalZeroBecomesOne", -30, Range(0, 4), 4},
    {"IntervalMinusOneAtIntMin", -40, {INT_MIN, -1, 7}, 3},
    {"IntervalMinusTwo", -60, {INT_MIN, -3, 4}, 2},
};

class ConsoleBarTest : public testing::TestWithParam<BarCase> {};

TEST_P(ConsoleBarTest, WholeOutput) {
  const BarCase& c = GetParam();
  CaptureStdout capture;
  ConsoleProgress bar("Signing");
  bar.OnBegin(c.total);
  for (int step : c.steps) bar.OnRun(step);
  bar.OnEnd();
  const int end_marks = c.run_marks < 20 ? 20 - c.run_marks : 0;
  EXPECT_EQ(capture.Text(), "Signing\n" + kReference + " NOW\t" + Marks(c.run_marks) +
                                Marks(end_marks) + "[100%]\n");
}

INSTANTIATE_TEST_SUITE_P(Table, ConsoleBarTest, testing::ValuesIn(kBarCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleProgress, DefaultDescriptionPrintsEmptyLine) {
  CaptureStdout capture;
  ConsoleProgress bar;
  bar.OnBegin(1);
  EXPECT_EQ(capture.Text(), "\n" + kReference + " NOW\t");
}

TEST(ConsoleProgress, SetDescriptionAndSecondBar) {
  CaptureStdout capture;
  ConsoleProgress bar("first");
  bar.SetDescription("second");
  bar.OnBegin(0);
  bar.OnRun(0);
  bar.OnEnd();
  bar.OnBegin(100);
  bar.OnRun(6);
  bar.OnEnd();
  EXPECT_EQ(capture.Text(), "second\n" + kReference + " NOW\t" + Marks(20) + "[100%]\n" +
                                "second\n" + kReference + " NOW\t" + Marks(20) + "[100%]\n");
}

TEST(ConsoleProgress, OnErrorPrintsNothing) {
  CaptureStdout capture;
  ConsoleProgress bar("x");
  bar.OnError();
  EXPECT_EQ(capture.Text(), "");
}

TEST(ConsoleProgress, RunBeforeBeginAndEndWithoutBegin) {
  CaptureStdout capture;
  ConsoleProgress bar("x");
  bar.OnRun(3);
  bar.OnEnd();
  EXPECT_EQ(capture.Text(), Marks(20) + "[100%]\n");
}

TEST(ConsoleProgress, EndClearsStreamErrorState) {
  CaptureStdout capture;
  ConsoleProgress bar("x");
  bar.OnBegin(10);
  std::cout.setstate(std::ios::badbit);
  bar.OnRun(0);
  bar.OnEnd();
  EXPECT_TRUE(std::cout.good());
}

TEST(ConsoleProgress, CopyKeepsDescriptionAndCount) {
  CaptureStdout capture;
  ConsoleProgress bar("copied");
  bar.OnBegin(0);
  bar.OnRun(0);
  ConsoleProgress copy(bar);
  copy.OnEnd();  // one mark already counted: 19 more
  ConsoleProgress assigned;
  assigned = bar;
  assigned.OnBegin(0);
  EXPECT_EQ(capture.Text(), "copied\n" + kReference + " NOW\t" + Marks(1) + Marks(19) + "[100%]\n" +
                                "copied\n" + kReference + " NOW\t");
}

}  // namespace
}  // namespace Common
}  // namespace OstrelSDK
