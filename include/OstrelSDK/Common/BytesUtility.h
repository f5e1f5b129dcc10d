/// \file
/// Static operations on byte buffers: copies between buffers, strings and memory,
/// comparison, wiping, streams, whole files and recoding through any BaseCoding.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_BYTESUTILITY_H_
#define OSTRELSDK_COMMON_BYTESUTILITY_H_

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Export.h"

namespace OstrelSDK {
namespace Common {

/// Static operations on byte buffers (std::vector<unsigned char>); callers never need
/// an instance.
///
/// A function that stores its result in a buffer or string passed by reference replaces
/// its contents; when it is emptied, before or after the work that can fail, is said for
/// each. Strings map to bytes one character to one byte (zeros included), with no
/// terminator added or removed. There is no shared state: calls on different buffers may
/// run in parallel.
class OSTREL_COMMON_API BytesUtility {
 public:
  /// Does nothing; there is no data.
  /// \param other  the object to copy
  /// \return this object
  BytesUtility& operator=(const BytesUtility& other);

  /// Empties dst, then appends src. Copying a buffer onto itself leaves it empty.
  /// \param src       the bytes to copy
  /// \param[out] dst  the copy
  static void Copy(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst);
  /// Empties dst, then appends each byte as one character (zeros included).
  /// \param src       the bytes to copy
  /// \param[out] dst  the characters, one per byte
  static void Copy(const std::vector<unsigned char>& src, std::string& dst);
  /// Empties dst, then appends every character of src (its full length) as one byte.
  /// \param src       the characters to copy, zero characters included
  /// \param[out] dst  the bytes, one per character
  static void Copy(const std::string& src, std::vector<unsigned char>& dst);
  /// dst receives the bytes of the zero-terminated text, without the terminator.
  /// \param src       a zero-terminated text
  /// \param[out] dst  the bytes of the text; kept as it was on a null src
  /// \throws OstrelException NULLPOINTER on a null src
  static void Copy(const char* src, std::vector<unsigned char>& dst);
  /// dst receives len bytes from src.
  /// \param src       the first byte to copy
  /// \param len       the number of bytes, 0 or more
  /// \param[out] dst  the bytes; kept as it was when the call throws
  /// \throws OstrelException NULLPOINTER on a null src (whatever len, 0 included), and
  ///         ASSERTFAILED on a negative len
  static void Copy(const unsigned char* src, int len, std::vector<unsigned char>& dst);
  /// Copies src to dst, which must have room for src.size() bytes (not checked). An
  /// empty src writes nothing.
  /// \param src       the bytes to copy
  /// \param[out] dst  the memory to write them to
  /// \throws OstrelException NULLPOINTER on a null dst with a non-empty src
  static void Copy(const std::vector<unsigned char>& src, unsigned char* dst);

  /// True when first is a prefix of second (an empty first equals anything); false when
  /// second is shorter than first. The lengths themselves are not compared.
  /// \param first   the bytes looked for
  /// \param second  the bytes that must begin with them
  /// \return whether second begins with first
  static bool Equal(const std::vector<unsigned char>& first,
                    const std::vector<unsigned char>& second);

  /// Overwrites every byte with fill; the length stays.
  /// \param[in,out] bytes  the buffer to wipe
  /// \param fill           the byte to write
  static void Clear(std::vector<unsigned char>& bytes, unsigned char fill);

  /// Inserts each byte as one formatted character (width and fill apply to the first);
  /// stops once the stream fails and leaves the failure in its state. No flush.
  /// \param bytes   the bytes to write
  /// \param os      the stream to write them to
  static void Write(const std::vector<unsigned char>& bytes, std::ostream& os);
  /// Empties bytes, then extracts formatted characters until an extraction fails; with
  /// skipws set (the default) whitespace bytes are dropped. Leaves the stream failed.
  /// \param[out] bytes  the characters read, one byte each
  /// \param is          the stream to read; clear its skipws flag to keep whitespace
  static void Read(std::vector<unsigned char>& bytes, std::istream& is);

  /// Replaces bytes with the whole contents of the file at path, read in binary mode,
  /// also when its length cannot be found by seeking (pipes, /proc files).
  /// \param[out] bytes  the contents of the file; empty after every failure
  /// \param path        the file to read
  /// \throws OstrelException OPENFILE when the file cannot be opened, is a directory,
  ///         or a read fails; ALLOCMEMORY when no room for it can be had
  static void ReadFromFile(std::vector<unsigned char>& bytes, const std::string& path);
  /// Creates or truncates the file at path and writes bytes in binary mode; an empty
  /// buffer leaves an empty file.
  /// \param bytes  the bytes to write
  /// \param path   the file to write
  /// \throws OstrelException OPENFILE when it cannot be opened, or (with a detail) when
  ///         writing or closing fails
  static void WriteToFile(const std::vector<unsigned char>& bytes, const std::string& path);

  /// Replaces bytes with the characters of coding's text for them.
  /// \param[in,out] bytes  the bytes to encode, then the text, one byte per character;
  ///                       unchanged when the coding throws
  /// \param coding         the coding to use, for example Coding::HEX
  /// \throws OstrelException whatever the coding's Encode throws
  static void Encode(std::vector<unsigned char>& bytes, const BaseCoding& coding);
  /// Replaces bytes (read as text) with what coding decodes from them.
  /// \param[in,out] bytes  the text to decode, then the bytes; empty when the coding
  ///                       throws
  /// \param coding         the coding to use, for example Coding::BASE64
  /// \throws OstrelException whatever the coding's Decode throws (CODING from the hex
  ///         coding on a character it does not accept)
  static void Decode(std::vector<unsigned char>& bytes, const BaseCoding& coding);
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_BYTESUTILITY_H_
