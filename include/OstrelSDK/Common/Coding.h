// Byte codings: the BaseCoding interface, hexadecimal and Base64 implementations, and
// the ready-made constant codings Coding::HEX and Coding::BASE64.

#ifndef OSTRELSDK_COMMON_CODING_H_
#define OSTRELSDK_COMMON_CODING_H_

#include <string>
#include <vector>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

// Turns byte buffers into text and back. Coding is const and keeps no state between
// calls, so one object may serve several threads at once.
class OSTREL_COMMON_API BaseCoding {
 public:
  BaseCoding();
  BaseCoding(const BaseCoding& other);
  BaseCoding& operator=(const BaseCoding& other);
  virtual ~BaseCoding();

  // Replaces text with the coded form of bytes.
  virtual void Encode(const std::vector<unsigned char>& bytes, std::string& text) const = 0;
  // Replaces bytes with the bytes that text codes.
  virtual void Decode(const std::string& text, std::vector<unsigned char>& bytes) const = 0;

  // Value-returning forms of the two operations above.
  std::string Encode(const std::vector<unsigned char>& bytes) const;
  std::vector<unsigned char> Decode(const std::string& text) const;
};

// Hexadecimal text: two capital digits per byte, an optional separator between the bytes
// of a line, and an optional "\r\n" after every maxLineByte bytes.
class OSTREL_COMMON_API HexCoding : public BaseCoding {
 public:
  // seperator 0 means none; bytesPerLine 0 or below means no line breaks.
  // Not explicit: the kit's interface allows HexCoding h = ':'.
  // cppcheck-suppress noExplicitConstructor
  HexCoding(char seperator = 0, int bytesPerLine = 0);
  HexCoding(const HexCoding& other);
  HexCoding& operator=(const HexCoding& other);
  ~HexCoding() override;

  void SetSeperator(char seperator);
  char GetSeperator() const;
  void SetMaxLineByte(int bytesPerLine);
  int GetMaxLineByte() const;

  // text is "" at once and stays "" if encoding fails (memory).
  void Encode(const std::vector<unsigned char>& bytes, std::string& text) const override;
  // Skips CR, LF, space and the separator anywhere; drops a trailing lone digit.
  // Throws CODING on any other non-hex character; bytes keeps what preceded it.
  void Decode(const std::string& text, std::vector<unsigned char>& bytes) const override;

  std::string Encode(const std::vector<unsigned char>& bytes) const;
  std::vector<unsigned char> Decode(const std::string& text) const;

 private:
  char seperator;
  int maxLineByte;
};

// Base64 text in the standard alphabet with '=' padding, optionally broken into lines
// ended by "\r\n". Decoding is lenient and never fails.
class OSTREL_COMMON_API Base64Coding : public BaseCoding {
 public:
  // maxLineLen 0 or below means one line.
  // Not explicit: the kit's interface allows Base64Coding b = 64.
  // cppcheck-suppress noExplicitConstructor
  Base64Coding(int maxLineLen = 0);
  Base64Coding(const Base64Coding& other);
  Base64Coding& operator=(const Base64Coding& other);
  ~Base64Coding() override;

  void SetMaxLineLen(int maxLineLen);
  int GetMaxLineLen() const;

  // Throws ALLOCMEMORY when no buffer for the text can be had; text is "" then.
  void Encode(const std::vector<unsigned char>& bytes, std::string& text) const override;
  // Skips CR, LF and space where a group begins; characters outside the alphabet are
  // worth 0; a text that ends inside a group is read as if padded with '='.
  void Decode(const std::string& text, std::vector<unsigned char>& bytes) const override;

  std::string Encode(const std::vector<unsigned char>& bytes) const;
  std::vector<unsigned char> Decode(const std::string& text) const;

 private:
  int maxLineLen;
};

// Holder of the ready-made constant codings.
class OSTREL_COMMON_API Coding {
 public:
  Coding& operator=(const Coding& other);

  // No separator, no line breaks: an unbroken run of digit pairs.
  static const HexCoding HEX;
  // One unbroken line.
  static const Base64Coding BASE64;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_H_
