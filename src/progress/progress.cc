// Progress and Progressable.

#include "OstrelSDK/Common/Progress.h"

namespace OstrelSDK {
namespace Common {

Progress::Progress() = default;
Progress::Progress(const Progress&) = default;
Progress& Progress::operator=(const Progress&) = default;
Progress::~Progress() = default;

Progressable::Progressable() : progress(nullptr) {}
Progressable::Progressable(Progress* progress) : progress(progress) {}
Progressable::Progressable(const Progressable& other) = default;
Progressable& Progressable::operator=(const Progressable& other) = default;
Progressable::~Progressable() = default;

void Progressable::SetProgress(Progress* progress) { this->progress = progress; }
Progress* Progressable::GetProgress() const { return progress; }

void Progressable::Begin(int total) {
  if (progress != nullptr) progress->OnBegin(total);
}

void Progressable::End() {
  if (progress != nullptr) progress->OnEnd();
}

void Progressable::Run(int step) {
  if (progress != nullptr) progress->OnRun(step);
}

void Progressable::Error() {
  if (progress != nullptr) progress->OnError();
}

}  // namespace Common
}  // namespace OstrelSDK
