// Serial numbers between the texts the compact store is given and the bytes it keys its
// tables by: the tool's normal form (upper-case hex digit pairs, "-" first for a negative
// serial) parsed eight or sixteen digits at a time, queries normalised as PreAdjust
// normalises them on the way, and the normal form written back.

#ifndef OSTREL_TOOLS_CRLINDEX_SERIAL_PARSE_H_
#define OSTREL_TOOLS_CRLINDEX_SERIAL_PARSE_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace crlindex {

// Parses text in the tool's normal form (upper-case hex digit pairs, at least one pair,
// "-" first for a negative serial: what the CRL module writes) into bytes, which is
// resized to the magnitude. False, with bytes unspecified, for any other text.
bool ParseNormalSerial(std::string_view text, std::vector<unsigned char>& bytes, bool& negative);

// The normal-form text of a serial's magnitude bytes and sign.
std::string NormalSerialText(const unsigned char* bytes, std::size_t length, bool negative);

namespace internal {

// Parses the normal form into out (room for text.size() / 2 bytes); the byte count, or
// -1 for another form.
long ParseInto(std::string_view text, unsigned char* out, bool& negative);

// PreAdjust's normal form of text (a to f upper-cased; space, ':', tab, LF and CR
// dropped), parsed as ParseInto parses it, in one pass: the byte count, or -1 when the
// normalised text is not in the tool's normal form. out has room for text.size() / 2.
long ParseQuery(const std::string& text, unsigned char* out, bool& negative);

// Room for the bytes of a serial text of text_size characters: on the stack for texts of
// up to kStack bytes, on the heap for longer ones.
class SerialRoom {
 public:
  static constexpr std::size_t kStack = 64;

  explicit SerialRoom(std::size_t text_size) {
    if (text_size / 2 > kStack) {
      heap_.resize(text_size / 2);
      data_ = heap_.data();
    }
  }
  SerialRoom(const SerialRoom&) = delete;
  SerialRoom& operator=(const SerialRoom&) = delete;
  ~SerialRoom() = default;

  unsigned char* data() { return data_; }

 private:
  unsigned char stack_[kStack];
  std::vector<unsigned char> heap_;
  unsigned char* data_ = stack_;
};

}  // namespace internal
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_SERIAL_PARSE_H_
