// Files watched for another taking their place.

#include "ostrel/input_watch.h"

#include <utility>

namespace ostrel {

void InputWatch::Add(const std::string& path) {
  Watched file;
  file.path = path;
  if (!path.empty() && path != "-") {
    file.stamped = true;
    // A file that cannot be stamped now is read (or refused) next, and looked at again.
    StampOf(path, file.stamp);
  }
  files_.push_back(std::move(file));
}

bool InputWatch::Due(std::size_t reads) {
  if (reads == reads_) return false;
  reads_ = reads;
  return true;
}

std::vector<std::size_t> InputWatch::Replaced() {
  std::vector<std::size_t> replaced;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    Watched& file = files_[i];
    if (!file.stamped) continue;
    FileStamp now;
    if (StampOf(file.path, now) && now == file.stamp) continue;
    file.stamp = now;
    replaced.push_back(i);
  }
  return replaced;
}

}  // namespace ostrel
