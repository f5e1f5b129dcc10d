// BytesUtility.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Exception.h"
#include "frame/throw_if_null.h"

namespace OstrelSDK {
namespace Common {
namespace {

using Bytes = std::vector<unsigned char>;

// Empties the buffer when a read does not complete, whatever ends it.
class ClearUnlessDone {
 public:
  explicit ClearUnlessDone(Bytes& bytes) : bytes_(bytes) {}
  ClearUnlessDone(const ClearUnlessDone&) = delete;
  ClearUnlessDone& operator=(const ClearUnlessDone&) = delete;
  ~ClearUnlessDone() {
    if (!done_) Bytes().swap(bytes_);
  }
  void Done() { done_ = true; }

 private:
  Bytes& bytes_;
  bool done_ = false;
};

// Sizes bytes to size; ALLOCMEMORY (through ThrowIfNull) when that much cannot be had.
void ResizeOrThrow(Bytes& bytes, std::size_t size) {
  const void* block = &bytes;
  if (size > bytes.max_size()) {
    block = nullptr;
  } else {
    try {
      bytes.resize(size);
    } catch (const std::bad_alloc&) {
      block = nullptr;
    }
  }
  internal::ThrowIfNull(block, OstrelException(OstrelException::ALLOCMEMORY));
}

OstrelException FileError(const std::string& what, const std::string& path, int error) {
  OstrelException e(OstrelException::OPENFILE);
  std::string detail = what + " " + path;
  if (error != 0) detail += ": " + std::string(std::strerror(error));
  e.AppendDetail(detail);
  return e;
}

// The file's length from seeking to its end, or -1 when seeking cannot tell.
std::streamoff SeekLength(std::ifstream& in) {
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.good() ? static_cast<std::streamoff>(in.tellg()) : -1;
  in.clear();
  in.seekg(0, std::ios::beg);
  in.clear();
  return length;
}

}  // namespace

BytesUtility& BytesUtility::operator=(const BytesUtility&) = default;

void BytesUtility::Copy(const Bytes& src, Bytes& dst) {
  dst.clear();
  dst.insert(dst.end(), src.begin(), src.end());
}

void BytesUtility::Copy(const Bytes& src, std::string& dst) {
  dst.resize(0);
  dst.append(src.begin(), src.end());
}

void BytesUtility::Copy(const std::string& src, Bytes& dst) {
  dst.clear();
  dst.insert(dst.end(), src.begin(), src.end());
}

void BytesUtility::Copy(const char* src, Bytes& dst) {
  internal::ThrowIfNull(src, OstrelException(OstrelException::NULLPOINTER));
  const auto* begin = reinterpret_cast<const unsigned char*>(src);
  dst.assign(begin, begin + std::strlen(src));
}

void BytesUtility::Copy(const unsigned char* src, int len, Bytes& dst) {
  internal::ThrowIfNull(src, OstrelException(OstrelException::NULLPOINTER));
  if (len < 0) {
    OstrelException e(OstrelException::ASSERTFAILED);
    e.AppendDetail("negative length " + std::to_string(len));
    throw e;
  }
  dst.assign(src, src + len);
}

void BytesUtility::Copy(const Bytes& src, unsigned char* dst) {
  if (src.empty()) return;
  internal::ThrowIfNull(dst, OstrelException(OstrelException::NULLPOINTER));
  std::memcpy(dst, src.data(), src.size());
}

bool BytesUtility::Equal(const Bytes& first, const Bytes& second) {
  if (second.size() < first.size()) return false;
  return first.empty() || std::memcmp(first.data(), second.data(), first.size()) == 0;
}

void BytesUtility::Clear(Bytes& bytes, unsigned char fill) {
  if (!bytes.empty()) std::memset(bytes.data(), fill, bytes.size());
}

void BytesUtility::Write(const Bytes& bytes, std::ostream& os) {
  for (unsigned char b : bytes) {
    if (!os) break;
    os << static_cast<char>(b);
  }
}

void BytesUtility::Read(Bytes& bytes, std::istream& is) {
  bytes.clear();
  unsigned char c = 0;
  while (is >> c) bytes.push_back(c);
}

void BytesUtility::ReadFromFile(Bytes& bytes, const std::string& path) {
  bytes.clear();
  ClearUnlessDone guard(bytes);
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw FileError("is a directory:", path, 0);
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in) throw OstrelException(OstrelException::OPENFILE);

  // One read of the length that seeking reports, straight into the buffer; then on to
  // the end, for files that report no length or a wrong one.
  const std::streamoff length = SeekLength(in);
  std::size_t size = 0;
  std::size_t want = length > 0 ? static_cast<std::size_t>(length) : 0;
  if (want == 0) want = std::size_t{64} * 1024;
  while (true) {
    ResizeOrThrow(bytes, size + want);
    errno = 0;
    in.read(reinterpret_cast<char*>(bytes.data() + size), static_cast<std::streamsize>(want));
    size += static_cast<std::size_t>(in.gcount());
    if (in.bad()) throw FileError("cannot read", path, errno);
    if (in.eof()) break;
    // Filled what was asked: there may be more. Probe before growing a large buffer.
    if (in.peek() == std::char_traits<char>::eof()) {
      if (in.bad()) throw FileError("cannot read", path, errno);
      break;
    }
    want = size;
  }
  bytes.resize(size);
  guard.Done();
}

void BytesUtility::WriteToFile(const Bytes& bytes, const std::string& path) {
  errno = 0;
  std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
  if (!out) throw OstrelException(OstrelException::OPENFILE);
  errno = 0;
  if (!bytes.empty()) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  if (!out) throw FileError("cannot write", path, errno);
  out.close();
  if (!out) throw FileError("cannot write", path, errno);
}

void BytesUtility::Encode(Bytes& bytes, const BaseCoding& coding) {
  const std::string text = coding.Encode(bytes);
  bytes.assign(text.begin(), text.end());
}

void BytesUtility::Decode(Bytes& bytes, const BaseCoding& coding) {
  const std::string text(bytes.begin(), bytes.end());
  bytes.clear();
  bytes = coding.Decode(text);
}

}  // namespace Common
}  // namespace OstrelSDK
