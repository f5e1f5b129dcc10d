// Static operations on byte buffers: copies between buffers, strings and memory,
// comparison, wiping, streams, whole files and recoding through any BaseCoding.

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

class OSTREL_COMMON_API BytesUtility {
 public:
  BytesUtility& operator=(const BytesUtility& other);

  // Empties dst, then appends src. Copying a buffer onto itself leaves it empty.
  static void Copy(const std::vector<unsigned char>& src, std::vector<unsigned char>& dst);
  // Empties dst, then appends each byte as one character (zeros included).
  static void Copy(const std::vector<unsigned char>& src, std::string& dst);
  // Empties dst, then appends every character of src (its full length) as one byte.
  static void Copy(const std::string& src, std::vector<unsigned char>& dst);
  // dst receives the bytes of the zero-terminated text, without the terminator.
  // Throws NULLPOINTER on a null src; dst keeps its contents then.
  static void Copy(const char* src, std::vector<unsigned char>& dst);
  // dst receives len bytes from src. Throws NULLPOINTER on a null src (whatever len) and
  // ASSERTFAILED on a negative len; dst keeps its contents in both cases.
  static void Copy(const unsigned char* src, int len, std::vector<unsigned char>& dst);
  // Copies src to dst, which must have room for src.size() bytes. An empty src writes
  // nothing; a null dst with a non-empty src throws NULLPOINTER.
  static void Copy(const std::vector<unsigned char>& src, unsigned char* dst);

  // True when first is a prefix of second (an empty first equals anything); false when
  // second is shorter than first.
  static bool Equal(const std::vector<unsigned char>& first,
                    const std::vector<unsigned char>& second);

  // Overwrites every byte with fill; the length stays.
  static void Clear(std::vector<unsigned char>& bytes, unsigned char fill);

  // Inserts each byte as one formatted character (width and fill apply to the first);
  // stops once the stream fails and leaves the failure in its state.
  static void Write(const std::vector<unsigned char>& bytes, std::ostream& os);
  // Empties bytes, then extracts formatted characters until an extraction fails; with
  // skipws set (the default) whitespace bytes are dropped. Leaves the stream failed.
  static void Read(std::vector<unsigned char>& bytes, std::istream& is);

  // Replaces bytes with the whole contents of the file at path, read in binary mode, also
  // when its length cannot be found by seeking (pipes, /proc files). Throws OPENFILE when
  // the file cannot be opened, is a directory, or a read fails; ALLOCMEMORY when no room
  // for it can be had. bytes is empty after every failure.
  static void ReadFromFile(std::vector<unsigned char>& bytes, const std::string& path);
  // Creates or truncates the file at path and writes bytes in binary mode. Throws
  // OPENFILE when it cannot be opened, or (with a detail) when writing or closing fails.
  static void WriteToFile(const std::vector<unsigned char>& bytes, const std::string& path);

  // Replaces bytes with the characters of coding's text for them; bytes is unchanged
  // when the coding throws.
  static void Encode(std::vector<unsigned char>& bytes, const BaseCoding& coding);
  // Replaces bytes (read as text) with what coding decodes from them; bytes is empty
  // when the coding throws.
  static void Decode(std::vector<unsigned char>& bytes, const BaseCoding& coding);
};

}  // namespace Common
}  // namespace OstrelSDK

#endif  // OSTRELSDK_COMMON_BYTESUTILITY_H_
