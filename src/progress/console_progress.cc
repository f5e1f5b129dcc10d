// ConsoleProgress.

#include <iostream>
#include <string>
#include <utility>

#include "OstrelSDK/Common/Progress.h"

namespace OstrelSDK {
namespace Common {
namespace {

constexpr char kMark[] = "# ";
constexpr int kBarMarks = 20;
constexpr char kReferenceLine[] = " ALL\t# # # # # # # # # # # # # # # # # # # # [100%]";

}  // namespace

ConsoleProgress::ConsoleProgress(std::string description)
    : description(std::move(description)), total(0), marksPrinted(0) {}
ConsoleProgress::ConsoleProgress(const ConsoleProgress& other) = default;
ConsoleProgress& ConsoleProgress::operator=(const ConsoleProgress& other) = default;
ConsoleProgress::~ConsoleProgress() = default;

void ConsoleProgress::SetDescription(std::string description) {
  this->description = std::move(description);
}

void ConsoleProgress::OnBegin(int total) {
  std::cout << description << std::endl;
  std::cout << kReferenceLine << std::endl;
  std::cout << " NOW\t";
  this->total = total;
  marksPrinted = 0;
}

void ConsoleProgress::OnRun(int step) {
  // Totals from -39 to -20 would make the interval 0; they get 1. An interval of -1
  // divides everything, and INT_MIN % -1 would trap, so it is answered without dividing.
  int interval = total / kBarMarks + 1;
  if (interval == 0) interval = 1;
  if (interval != -1 && step % interval != 0) return;
  std::cout << kMark << std::flush;
  ++marksPrinted;
}

void ConsoleProgress::OnEnd() {
  while (marksPrinted < kBarMarks) {
    std::cout << kMark << std::flush;
    ++marksPrinted;
  }
  std::cout << "[100%]" << std::endl;
  std::cout.clear();
}

void ConsoleProgress::OnError() {}

}  // namespace Common
}  // namespace OstrelSDK
