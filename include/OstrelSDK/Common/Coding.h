/// \file
/// Byte codings: the BaseCoding interface, hexadecimal and Base64 implementations, and
/// the ready-made constant codings Coding::HEX and Coding::BASE64.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_CODING_H_
#define OSTRELSDK_COMMON_CODING_H_

#include <string>
#include <vector>

#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

/// Turns byte buffers into text and back. Coding is const and keeps no state between
/// calls, so one object may serve several threads at once (as long as no thread changes
/// its settings meanwhile).
class OSTREL_COMMON_API BaseCoding {
 public:
  /// No data.
  BaseCoding();
  /// Nothing to copy.
  /// \param other  the coding to copy
  BaseCoding(const BaseCoding& other);
  /// Nothing to copy.
  /// \param other  the coding to copy
  /// \return this coding
  BaseCoding& operator=(const BaseCoding& other);
  /// Virtual, for the implementations.
  virtual ~BaseCoding();

  /// Replaces text with the coded form of bytes.
  /// \param bytes      the bytes to encode
  /// \param[out] text  the coded text; its old contents are gone
  virtual void Encode(const std::vector<unsigned char>& bytes, std::string& text) const = 0;
  /// Replaces bytes with the bytes that text codes.
  /// \param text        the coded text
  /// \param[out] bytes  the decoded bytes; its old contents are gone
  virtual void Decode(const std::string& text, std::vector<unsigned char>& bytes) const = 0;

  /// Value-returning form of Encode(const std::vector<unsigned char>&, std::string&) const:
  /// fills a new text through the virtual Encode.
  /// \param bytes  the bytes to encode
  /// \return the coded text
  /// \throws OstrelException whatever the virtual Encode throws
  std::string Encode(const std::vector<unsigned char>& bytes) const;
  /// Value-returning form of Decode(const std::string&, std::vector<unsigned char>&) const:
  /// fills a new buffer through the virtual Decode.
  /// \param text  the coded text
  /// \return the decoded bytes
  /// \throws OstrelException whatever the virtual Decode throws
  std::vector<unsigned char> Decode(const std::string& text) const;
};

/// Hexadecimal text: two capital digits per byte, an optional separator between the bytes
/// of a line, and an optional "\r\n" after every maxLineByte bytes.
///
/// Nothing follows the last byte (no separator, no line break). For the bytes 01 AB FF:
/// "01ABFF" with neither; "01:AB:FF" with ':'; "01:AB\r\nFF" with ':' and 2 bytes a line.
class OSTREL_COMMON_API HexCoding : public BaseCoding {
 public:
  /// Stores both settings; without arguments, those of Coding::HEX.
  /// Not explicit: the kit's interface allows `HexCoding h = ':';`.
  /// \param seperator     the character between the bytes of a line; 0 means none
  /// \param bytesPerLine  bytes per line, each line but the last ended by "\r\n"; 0 or
  ///                      below means no line breaks
  // cppcheck-suppress noExplicitConstructor
  HexCoding(char seperator = 0, int bytesPerLine = 0);
  /// Copies both settings.
  /// \param other  the coding to copy
  HexCoding(const HexCoding& other);
  /// Copies both settings.
  /// \param other  the coding to copy
  /// \return this coding
  HexCoding& operator=(const HexCoding& other);
  /// Nothing to release.
  ~HexCoding() override;

  /// Sets the separator; 0 means none. A hexadecimal digit as separator makes text that
  /// Decode reads differently (the separator is taken as a digit).
  /// \param seperator  the new separator
  void SetSeperator(char seperator);
  /// The separator.
  /// \return the character between the bytes of a line, or 0 for none
  char GetSeperator() const;
  /// Sets the bytes per line; any value is accepted, 0 or below means no line breaks.
  /// \param bytesPerLine  the new number of bytes per line
  void SetMaxLineByte(int bytesPerLine);
  /// The bytes per line.
  /// \return the number of bytes per line; 0 or below means no line breaks
  int GetMaxLineByte() const;

  /// Replaces text with the hex text of bytes. text is "" at once and stays "" if
  /// encoding fails (memory); an empty buffer gives "".
  /// \param bytes      the bytes to encode
  /// \param[out] text  the hex text
  void Encode(const std::vector<unsigned char>& bytes, std::string& text) const override;
  /// Replaces bytes with the bytes of the hex text. Digits of either case are read in
  /// pairs; CR, LF, space and the separator (a zero character when there is none) are
  /// skipped anywhere, also between the two digits of a byte; a trailing lone digit is
  /// dropped.
  /// \param text        the hex text
  /// \param[out] bytes  emptied first, then the decoded bytes; after a failure, the
  ///                    bytes decoded before the offending character
  /// \throws OstrelException CODING, with the offending character in the detail, on any
  ///         other character
  void Decode(const std::string& text, std::vector<unsigned char>& bytes) const override;

  /// Value-returning form of Encode(const std::vector<unsigned char>&, std::string&) const.
  /// \param bytes  the bytes to encode
  /// \return the hex text
  std::string Encode(const std::vector<unsigned char>& bytes) const;
  /// Value-returning form of Decode(const std::string&, std::vector<unsigned char>&) const.
  /// \param text  the hex text
  /// \return the decoded bytes
  /// \throws OstrelException CODING on a character neither hex nor skipped
  std::vector<unsigned char> Decode(const std::string& text) const;

 private:
  char seperator;
  int maxLineByte;
};

/// Base64 text in the standard alphabet (RFC 4648) with '=' padding, optionally broken
/// into lines ended by "\r\n". Decoding is lenient and never fails.
///
/// With a line length, every line but the last holds 4 × max(1, maxLineLen / 4)
/// characters (76 for 76, 4 for 1 to 7); the final padded group is never followed by a
/// line break, but a full last line of whole groups is.
class OSTREL_COMMON_API Base64Coding : public BaseCoding {
 public:
  /// Stores the line length; without an argument, that of Coding::BASE64.
  /// Not explicit: the kit's interface allows `Base64Coding b = 64;`.
  /// \param maxLineLen  the greatest number of characters on a line; 0 or below means
  ///                    one line
  // cppcheck-suppress noExplicitConstructor
  Base64Coding(int maxLineLen = 0);
  /// Copies the line length.
  /// \param other  the coding to copy
  Base64Coding(const Base64Coding& other);
  /// Copies the line length.
  /// \param other  the coding to copy
  /// \return this coding
  Base64Coding& operator=(const Base64Coding& other);
  /// Nothing to release.
  ~Base64Coding() override;

  /// Sets the line length; any value is accepted, 0 or below means one line.
  /// \param maxLineLen  the new greatest number of characters on a line
  void SetMaxLineLen(int maxLineLen);
  /// The line length.
  /// \return the greatest number of characters on a line; 0 or below means one line
  int GetMaxLineLen() const;

  /// Replaces text with the Base64 text of bytes; an empty buffer gives "".
  /// \param bytes      the bytes to encode
  /// \param[out] text  the Base64 text; "" after a failure
  /// \throws OstrelException ALLOCMEMORY when no buffer for the text can be had
  void Encode(const std::vector<unsigned char>& bytes, std::string& text) const override;
  /// Replaces bytes with the bytes of the Base64 text, without ever failing. CR, LF and
  /// space are skipped where a group of four begins (inside a group they count as 0,
  /// tabs always do); characters outside the alphabet are worth 0; '=' as the third
  /// character of a group ends it with one byte, as the fourth with two; a text that
  /// ends inside a group is read as if padded with '='. Callers that need valid Base64
  /// must check it themselves.
  /// \param text        the Base64 text
  /// \param[out] bytes  the decoded bytes; its old contents are gone
  void Decode(const std::string& text, std::vector<unsigned char>& bytes) const override;

  /// Value-returning form of Encode(const std::vector<unsigned char>&, std::string&) const.
  /// \param bytes  the bytes to encode
  /// \return the Base64 text
  /// \throws OstrelException ALLOCMEMORY when no buffer for the text can be had
  std::string Encode(const std::vector<unsigned char>& bytes) const;
  /// Value-returning form of Decode(const std::string&, std::vector<unsigned char>&) const.
  /// \param text  the Base64 text
  /// \return the decoded bytes
  std::vector<unsigned char> Decode(const std::string& text) const;

 private:
  int maxLineLen;
};

/// Holder of the ready-made constant codings. They exist from the moment the library
/// is loaded until it is unloaded and never change, so any thread may use them.
class OSTREL_COMMON_API Coding {
 public:
  /// Does nothing; there is no data.
  /// \param other  the object to copy
  /// \return this object
  Coding& operator=(const Coding& other);

  /// No separator, no line breaks: an unbroken run of digit pairs.
  static const HexCoding HEX;
  /// One unbroken line.
  static const Base64Coding BASE64;
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_CODING_H_
