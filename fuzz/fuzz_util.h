// Shared by the fuzz targets: taking typed values off the front of the input, and a
// check that aborts (so libFuzzer reports it) when a property fails.

#ifndef OSTREL_FUZZ_FUZZ_UTIL_H_
#define OSTREL_FUZZ_FUZZ_UTIL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace fuzz {

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }

  int Int() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    int result;
    std::memcpy(&result, &value, sizeof result);
    return result;
  }

  // Up to max bytes, as long as the first byte says (the rest when max is 0).
  std::string Text(std::size_t max = 0) {
    std::size_t length = size_;
    if (max != 0) length = std::min<std::size_t>(size_, Byte() % (max + 1));
    std::string text(reinterpret_cast<const char*>(data_), length);
    data_ += length;
    size_ -= length;
    return text;
  }

  std::vector<unsigned char> Bytes(std::size_t max = 0) {
    const std::string text = Text(max);
    return std::vector<unsigned char>(text.begin(), text.end());
  }

  bool Empty() const { return size_ == 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fuzz

#endif  // OSTREL_FUZZ_FUZZ_UTIL_H_
