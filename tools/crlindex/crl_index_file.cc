// Writing and reading the index file (layout in index_format.h).

#include "crlindex/crl_index_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/index_format.h"
#include "fileio/atomic_output.h"
#include "openssl/mapped_file.h"

namespace ostrel {
namespace crlindex {

using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;
namespace f = format;

namespace {

// Returns the exception instead of throwing it, so that the throw stands at the place of the
// failure and a caller can attach its own path or section name.
OstrelException Error(const OstrelSDK::Common::ExceptionItem& item, const std::string& detail) {
  OstrelException e(item);
  e.AppendDetail(detail);
  return e;
}

// Takes the error number as an argument because several callers close a descriptor before they
// throw, and close may change errno. The path is the one the user gave, even when the call that
// failed worked on the temporary file.
OstrelException SystemError(const std::string& path, const std::string& what, int error) {
  return Error(OstrelException::OPENFILE, path + ": " + what + ": " + std::strerror(error));
}

// The file being built, in memory.
class Builder {
 public:
  // The header starts as zeros, so bytes that no Put reaches stay zero, as Check demands of the
  // reserved ones.
  explicit Builder(std::size_t header) : bytes_(header, 0) {}

  // Writes in the machine's own byte order and at any alignment. The calls spell T out because it
  // sets how many bytes go into the file. The range must already exist: Put does not grow the
  // buffer.
  template <typename T>
  void Put(std::size_t at, T value) {
    std::memcpy(&bytes_[at], &value, sizeof value);
  }
  // Room for n bytes at the end, aligned; their offset.
  std::size_t Reserve(std::size_t n, std::size_t align) {
    // Rounds the end up to the alignment: at 300 bytes with align 8 the result is 304, and the
    // resize fills the four bytes between with zeros. An offset is returned, not a pointer, since
    // a later growth may move the buffer.
    const std::size_t at = (bytes_.size() + align - 1) / align * align;
    bytes_.resize(at + n, 0);
    return at;
  }
  std::size_t Append(const void* data, std::size_t n, std::size_t align = 1) {
    const std::size_t at = Reserve(n, align);
    if (n != 0) std::memcpy(&bytes_[at], data, n);
    return at;
  }
  // A byte string's offset and length at the record field at.
  void Blob(std::size_t at, const std::vector<unsigned char>& value) {
    // Append runs as an argument, before Put writes, so the buffer has finished growing when the
    // field's address is taken. An empty string gets the current end as its offset and a length of
    // 0, which the reader accepts.
    Put<std::uint64_t>(at, Append(value.data(), value.size()));
    Put<std::uint64_t>(at + 8, value.size());
  }
  std::vector<unsigned char>& Bytes() { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
};

// The counterpart of the flag decoding in CrlIndexFile::Check. A new flag needs its line here and
// there and a bit in kKnownFlags, or the reader refuses the file.
std::uint32_t FlagsOf(const CrlIndexInfo& info) {
  std::uint32_t flags = 0;
  if (info.has_next_update) flags |= f::kFlagNextUpdate;
  if (info.has_crl_number) flags |= f::kFlagCrlNumber;
  if (info.has_idp) flags |= f::kFlagIdp;
  if (info.delta) flags |= f::kFlagDelta;
  if (info.only_user) flags |= f::kFlagOnlyUser;
  if (info.only_ca) flags |= f::kFlagOnlyCa;
  if (info.only_attribute) flags |= f::kFlagOnlyAttribute;
  if (info.indirect) flags |= f::kFlagIndirect;
  if (info.has_authority_key_id) flags |= f::kFlagAuthorityKeyId;
  return flags;
}

std::vector<unsigned char> Serialise(const CrlIndexInfo& info,
                                     const std::vector<CrlIndexSection>& sections) {
  std::set<std::vector<unsigned char>> keys;
  std::size_t entries = 0;
  for (const CrlIndexSection& section : sections) {
    if (section.entries == nullptr) {
      throw Error(OstrelException::UNSPPORTOP, "index section without a store");
    }
    if (section.entries->AsideCount() != 0) {
      throw Error(OstrelException::UNSPPORTOP,
                  "the store holds entries outside the compact form (serial texts not in "
                  "normal form or dates without local seconds)");
    }
    if (section.entries->HasPending()) {
      throw Error(OstrelException::UNSPPORTOP, "the store has entries added after AddFinal");
    }
    if (!keys.insert(section.issuer).second) {
      throw Error(OstrelException::UNSPPORTOP, "two index sections for one certificate issuer");
    }
    entries += section.entries->Size();
  }
  Builder b(f::kHeaderSize);
  std::memcpy(b.Bytes().data(), f::kMagic, sizeof f::kMagic);
  b.Put<std::uint32_t>(f::kByteOrderAt, f::kByteOrderMark);
  b.Put<std::uint32_t>(f::kVersionAt, CrlIndexFile::kVersion);
  b.Put<std::uint32_t>(f::kHeaderSizeAt, static_cast<std::uint32_t>(f::kHeaderSize));
  b.Put<std::uint64_t>(f::kEntryCountAt, entries);
  std::memcpy(b.Bytes().data() + f::kShaAt, info.crl_sha256.data(), info.crl_sha256.size());
  b.Put<std::int64_t>(f::kThisUpdateAt, info.this_update);
  b.Put<std::int64_t>(f::kNextUpdateAt, info.has_next_update ? info.next_update : 0);
  b.Put<std::uint32_t>(f::kFlagsAt, FlagsOf(info));
  b.Put<std::uint32_t>(f::kReasonsAt, info.reasons);
  const std::vector<unsigned char>* blobs[f::kBlobCount] = {
      &info.issuer,          &info.authority_key_id, &info.idp,       &info.crl_number,
      &info.base_crl_number, &info.signer,           &info.extensions};
  for (std::size_t i = 0; i < f::kBlobCount; ++i) b.Blob(f::kBlobsAt + 16 * i, *blobs[i]);
  b.Put<std::uint64_t>(f::kSectionCountAt, sections.size());
  const std::size_t section_records = b.Reserve(sections.size() * f::kSectionSize, 8);
  b.Put<std::uint64_t>(f::kSectionsAt, section_records);
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const CrlIndexSection& section = sections[s];
    const std::vector<internal::TableView>& tables = section.entries->Tables();
    const std::size_t record = section_records + s * f::kSectionSize;
    b.Blob(record, section.issuer);
    b.Put<std::uint64_t>(record + 16, section.entries->Size());
    b.Put<std::uint64_t>(record + 24, tables.size());
    const std::size_t table_records = b.Reserve(tables.size() * f::kTableSize, 8);
    b.Put<std::uint64_t>(record + 32, table_records);
    std::uint8_t section_flags = 0;
    for (std::size_t t = 0; t < tables.size(); ++t) {
      const internal::TableView& table = tables[t];
      // The flags are each record's last byte.
      for (std::size_t i = 0; i < table.count; ++i) {
        section_flags |= table.Record(i)[table.RecordSize() - 1];
      }
      const std::size_t at = table_records + t * f::kTableSize;
      const internal::IndexLevels levels(table.count);
      b.Put<std::uint8_t>(at, table.negative ? 1 : 0);
      b.Put<std::uint8_t>(at + 1, static_cast<std::uint8_t>(table.seconds_width));
      b.Put<std::uint32_t>(at + 4, table.length);
      b.Put<std::uint64_t>(at + 8, table.count);
      b.Put<std::int64_t>(at + 16, table.seconds_base);
      b.Put<std::uint64_t>(at + 24,
                           b.Append(table.prefixes, internal::PaddedCount(table.count) * 8, 128));
      b.Put<std::uint64_t>(at + 32, b.Append(table.index, levels.total * 8, 128));
      b.Put<std::uint64_t>(at + 40, b.Append(table.records, table.count * table.RecordSize(), 8));
      b.Put<std::uint64_t>(at + 48, b.Append(table.common, table.common_length));
      b.Put<std::uint32_t>(at + 56, table.common_length);
    }
    b.Put<std::uint64_t>(record + 40, section_flags);
  }
  std::vector<unsigned char>& bytes = b.Bytes();
  b.Put<std::uint64_t>(f::kFileSizeAt, bytes.size());
  b.Put<std::uint32_t>(f::kChecksumAt, f::FileChecksum(bytes.data(), bytes.size()));
  return std::move(bytes);
}

}  // namespace

bool CrlIndexInfo::operator==(const CrlIndexInfo& o) const {
  return crl_sha256 == o.crl_sha256 && issuer == o.issuer &&
         has_authority_key_id == o.has_authority_key_id && authority_key_id == o.authority_key_id &&
         has_idp == o.has_idp && idp == o.idp && only_user == o.only_user && only_ca == o.only_ca &&
         only_attribute == o.only_attribute && indirect == o.indirect && reasons == o.reasons &&
         this_update == o.this_update && has_next_update == o.has_next_update &&
         (!has_next_update || next_update == o.next_update) && has_crl_number == o.has_crl_number &&
         crl_number == o.crl_number && delta == o.delta && base_crl_number == o.base_crl_number &&
         signer == o.signer && extensions == o.extensions;
}

void WriteCrlIndex(const std::string& path, const CrlIndexInfo& info,
                   const std::vector<CrlIndexSection>& sections) {
  const std::vector<unsigned char> bytes = Serialise(info, sections);
  fileio::AtomicOutput out(path);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

// Looks the entry up a second time, by the normal-form text the first lookup returned, to get its
// flags. Check does not go through the records, so the comparison happens here, on a hit: a
// section showing 0x01 and an entry carrying 0x02 leave 0x02 after the mask, and Find throws.
// FindRaw and FindNormal do not make this comparison.
X509CRLEntry MappedX509CRLEntries::Find(const std::string& serial) {
  X509CRLEntry entry = CompactEntriesBase::Find(serial);
  if (!entry.Empty() && (FindNormal(entry.serialNumber).flags & ~flags_) != 0) {
    throw Error(OstrelException::CRLFORMAT,
                name_ + ": corrupt (entry " + entry.serialNumber +
                    " carries flags its section's record does not show)");
  }
  return entry;
}

// The tables are views of memory this object does not own and that is mapped without write access,
// so the interface's changing calls throw. AddFinal does so even when nothing was added: code that
// finishes a store before using it must not do that with this one.
void MappedX509CRLEntries::Clear() {
  throw Error(OstrelException::UNSPPORTOP, "an index file's entries are read-only");
}

void MappedX509CRLEntries::Add(const X509CRLEntry&) {
  throw Error(OstrelException::UNSPPORTOP, "an index file's entries are read-only");
}

void MappedX509CRLEntries::AddFinal() {
  throw Error(OstrelException::UNSPPORTOP, "an index file's entries are read-only");
}

CrlIndexFile::CrlIndexFile(const std::string& path) : name_(path) {
  // Not waiting for a writer, should it be a pipe: a pipe is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) throw SystemError(path, "cannot open", errno);
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    const int error = errno;
    ::close(fd);
    throw SystemError(path, "cannot open", error);
  }
  if (S_ISDIR(status.st_mode)) {
    ::close(fd);
    throw SystemError(path, "cannot open", EISDIR);
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(fd);
    FileKind kind = FileKind::kOther;
    KindOf(path, kind);
    throw Error(OstrelException::CRLFORMAT,
                path + ": not an index file (" + KindName(kind) + ", not a regular file)");
  }
  const auto size = static_cast<std::size_t>(status.st_size);
  // The header first, read on its own: a file that is no index of this format (of any
  // size) is refused before any more of it is mapped or read.
  std::vector<unsigned char> head(std::min(size, f::kHeaderSize));
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  try {
    CheckHeader(head.data(), head.size(), size);
  } catch (...) {
    ::close(fd);
    throw;
  }
  // Every page is read at once by the checksum: mapped in up front.
  file_ = std::make_unique<MappedFile>(fd, size, path, true);
  try {
    Check(file_->data(), size);
  } catch (const OstrelException&) {
    if (file_->Faulted()) file_->ThrowIfChanged();  // the bytes checked were not the file's
    throw;
  }
  file_->ThrowIfChanged();
}

// Reads an index that is already in memory. The bytes are neither copied nor owned, so they must
// stay in place and unchanged as long as the object is used. The arrays' alignment is tested on
// real addresses, so it depends on where data starts.
CrlIndexFile::CrlIndexFile(const unsigned char* data, std::size_t size, const std::string& name)
    : name_(name) {
  Check(data, size);
}

CrlIndexFile::~CrlIndexFile() = default;

bool CrlIndexFile::Modified() const { return file_ && file_->Modified(); }

// Compares the issuer's bytes exactly and returns null when no section has them. The pointer leads
// into sections_ and stays owned by the index.
MappedX509CRLEntries* CrlIndexFile::SectionFor(const std::vector<unsigned char>& issuer) {
  for (SectionData& section : sections_) {
    if (section.issuer == issuer) return &section.entries;
  }
  return nullptr;
}

void CrlIndexFile::CheckHeader(const unsigned char* data, std::size_t available,
                               std::size_t size) const {
  const auto fail = [this](const std::string& what) {
    return Error(OstrelException::CRLFORMAT, name_ + ": " + what);
  };
  const auto get = [data](std::size_t at, auto& value) {
    std::memcpy(&value, data + at, sizeof value);
  };
  if (available < f::kHeaderSize || std::memcmp(data, f::kMagic, sizeof f::kMagic) != 0) {
    throw fail(available < sizeof f::kMagic || std::memcmp(data, f::kMagic, sizeof f::kMagic) != 0
                   ? "not an index file"
                   : "truncated (" + std::to_string(size) + " bytes, less than a header)");
  }
  std::uint32_t mark = 0;
  get(f::kByteOrderAt, mark);
  if (mark == __builtin_bswap32(f::kByteOrderMark)) {
    throw fail(
        "written with the other byte order; make the index again on this machine with "
        "ostrel crl index");
  }
  if (mark != f::kByteOrderMark) throw fail("corrupt header (byte-order mark)");
  std::uint32_t version = 0;
  get(f::kVersionAt, version);
  if (version != kVersion) {
    throw fail("format version " + std::to_string(version) + ", this tool reads version " +
               std::to_string(kVersion) + "; make the index again with ostrel crl index");
  }
  std::uint64_t file_size = 0;
  get(f::kFileSizeAt, file_size);
  if (file_size != size) {
    throw fail(file_size > size ? "truncated (" + std::to_string(size) + " of " +
                                      std::to_string(file_size) + " bytes)"
                                : "longer than its header says (" + std::to_string(size) +
                                      " bytes, not " + std::to_string(file_size) + ")");
  }
  std::uint32_t header_size = 0;
  get(f::kHeaderSizeAt, header_size);
  if (header_size != f::kHeaderSize) throw fail("corrupt header (size)");
}

void CrlIndexFile::Check(const unsigned char* data, std::size_t size) {
  const auto fail = [this](const std::string& what) {
    return Error(OstrelException::CRLFORMAT, name_ + ": " + what);
  };
  const auto get = [data](std::size_t at, auto& value) {
    std::memcpy(&value, data + at, sizeof value);
  };
  // [offset, offset + count * item) inside the file, without overflow.
  const auto inside = [size](std::uint64_t offset, std::uint64_t count, std::uint64_t item) {
    if (offset > size) return false;
    if (item != 0 && count > (size - offset) / item) return false;
    return true;
  };
  CheckHeader(data, size, size);
  std::uint32_t checksum = 0;
  get(f::kChecksumAt, checksum);
  if (checksum != f::FileChecksum(data, size)) throw fail("corrupt (checksum mismatch)");
  // From here on every value is what the writer wrote, unless someone made a file with a
  // good checksum by hand: each is still checked before it is used.
  for (std::size_t at = f::kSectionsAt + 8; at < f::kHeaderSize; ++at) {
    if (data[at] != 0) throw fail("corrupt header (reserved bytes)");
  }
  std::uint64_t entries = 0;
  get(f::kEntryCountAt, entries);
  std::memcpy(info_.crl_sha256.data(), data + f::kShaAt, info_.crl_sha256.size());
  get(f::kThisUpdateAt, info_.this_update);
  get(f::kNextUpdateAt, info_.next_update);
  std::uint32_t flags = 0;
  get(f::kFlagsAt, flags);
  if ((flags & ~f::kKnownFlags) != 0) throw fail("corrupt header (flags)");
  info_.has_next_update = (flags & f::kFlagNextUpdate) != 0;
  if (!info_.has_next_update) info_.next_update = 0;
  info_.has_crl_number = (flags & f::kFlagCrlNumber) != 0;
  info_.has_idp = (flags & f::kFlagIdp) != 0;
  info_.delta = (flags & f::kFlagDelta) != 0;
  info_.only_user = (flags & f::kFlagOnlyUser) != 0;
  info_.only_ca = (flags & f::kFlagOnlyCa) != 0;
  info_.only_attribute = (flags & f::kFlagOnlyAttribute) != 0;
  info_.indirect = (flags & f::kFlagIndirect) != 0;
  info_.has_authority_key_id = (flags & f::kFlagAuthorityKeyId) != 0;
  get(f::kReasonsAt, info_.reasons);
  const auto blob = [&](std::size_t at, std::vector<unsigned char>& out, const char* what) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    get(at, offset);
    get(at + 8, length);
    if (!inside(offset, length, 1))
      throw fail(std::string("corrupt header (") + what + " outside the file)");
    out.assign(data + offset, data + offset + length);
  };
  std::vector<unsigned char>* blobs[f::kBlobCount] = {
      &info_.issuer,          &info_.authority_key_id, &info_.idp,       &info_.crl_number,
      &info_.base_crl_number, &info_.signer,           &info_.extensions};
  const char* const blob_names[f::kBlobCount] = {
      "issuer",          "authority key identifier", "distribution point", "CRL number",
      "base CRL number", "signer certificate",       "CRL extensions"};
  for (std::size_t i = 0; i < f::kBlobCount; ++i) {
    blob(f::kBlobsAt + 16 * i, *blobs[i], blob_names[i]);
  }
  std::uint64_t section_count = 0;
  std::uint64_t section_records = 0;
  get(f::kSectionCountAt, section_count);
  get(f::kSectionsAt, section_records);
  if (!inside(section_records, section_count, f::kSectionSize) || section_records % 8 != 0) {
    throw fail("corrupt section table");
  }
  std::vector<SectionData> sections(static_cast<std::size_t>(section_count));
  std::set<std::vector<unsigned char>> keys;
  std::uint64_t total = 0;
  for (std::size_t s = 0; s < sections.size(); ++s) {
    const std::size_t record = static_cast<std::size_t>(section_records) + s * f::kSectionSize;
    const std::string which = "section " + std::to_string(s + 1);
    blob(record, sections[s].issuer, "section issuer");
    if (!keys.insert(sections[s].issuer).second) throw fail(which + ": issuer repeated");
    std::uint64_t count = 0;
    std::uint64_t table_count = 0;
    std::uint64_t table_records = 0;
    std::uint64_t section_flags = 0;
    get(record + 16, count);
    get(record + 24, table_count);
    get(record + 32, table_records);
    get(record + 40, section_flags);
    constexpr std::uint64_t kKnownEntryFlags =
        EntryFlags::kCertificateIssuer | EntryFlags::kUnknownCritical;
    if ((section_flags & ~kKnownEntryFlags) != 0) throw fail(which + ": corrupt flags");
    sections[s].entries.flags_ = static_cast<std::uint8_t>(section_flags);
    sections[s].entries.name_ = name_;
    if (!inside(table_records, table_count, f::kTableSize) || table_records % 8 != 0) {
      throw fail(which + ": corrupt table records");
    }
    std::vector<internal::TableView> views;
    std::set<std::pair<bool, std::uint32_t>> kinds;
    std::uint64_t in_tables = 0;
    for (std::size_t t = 0; t < table_count; ++t) {
      const std::size_t at = static_cast<std::size_t>(table_records) + t * f::kTableSize;
      const std::string table_name = which + ", table " + std::to_string(t + 1);
      std::uint8_t negative = 0;
      std::uint8_t width = 0;
      std::uint16_t zero16 = 0;
      internal::TableView v;
      std::uint64_t count64 = 0;
      std::uint64_t prefixes = 0;
      std::uint64_t index = 0;
      std::uint64_t records = 0;
      std::uint64_t common = 0;
      get(at, negative);
      get(at + 1, width);
      get(at + 2, zero16);
      get(at + 4, v.length);
      get(at + 8, count64);
      get(at + 16, v.seconds_base);
      get(at + 24, prefixes);
      get(at + 32, index);
      get(at + 40, records);
      get(at + 48, common);
      get(at + 56, v.common_length);
      bool reserved_zero = true;
      for (std::size_t i = at + 60; i < at + f::kTableSize; ++i) {
        reserved_zero = reserved_zero && data[i] == 0;
      }
      if (negative > 1 || (width != 4 && width != 8) || zero16 != 0 || !reserved_zero ||
          v.length == 0 || v.common_length > v.length) {
        throw fail(table_name + ": corrupt record");
      }
      if (!kinds.insert({negative != 0, v.length}).second) {
        throw fail(table_name + ": serial length repeated");
      }
      if (count64 == 0 || count64 >= size) throw fail(table_name + ": entry count beyond the file");
      // Four-byte offsets from a base they would carry past the last second: no store
      // writes that.
      if (width == 4 &&
          v.seconds_base > std::numeric_limits<std::int64_t>::max() -
                               std::int64_t{std::numeric_limits<std::uint32_t>::max()}) {
        throw fail(table_name + ": corrupt record");
      }
      v.negative = negative != 0;
      v.count = static_cast<std::size_t>(count64);
      v.seconds_width = width;
      const std::size_t padded = internal::PaddedCount(v.count);
      const internal::IndexLevels levels(v.count);
      if (!inside(prefixes, padded, 8) || !inside(index, levels.total, 8) ||
          !inside(records, count64, v.RecordSize()) || !inside(common, v.common_length, 1)) {
        throw fail(table_name + ": arrays outside the file");
      }
      if (reinterpret_cast<std::uintptr_t>(data + prefixes) % 8 != 0 ||
          reinterpret_cast<std::uintptr_t>(data + index) % 8 != 0) {
        throw fail(table_name + ": misaligned array");
      }
      v.prefixes = reinterpret_cast<const std::uint64_t*>(data + prefixes);
      v.index = reinterpret_cast<const std::uint64_t*>(data + index);
      v.records = data + records;
      v.common = data + common;
      // The padding after each level's items: a lookup counts on it to stay inside them.
      const auto padding_is_clear = [](const std::uint64_t* items, std::size_t from,
                                       std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
          if (items[i] != ~std::uint64_t{0}) return false;
        }
        return true;
      };
      bool clear = padding_is_clear(v.prefixes, v.count, padded);
      std::size_t below = padded;
      for (unsigned j = 0; j < levels.count && clear; ++j) {
        clear =
            padding_is_clear(v.index + levels.offset[j], below / internal::kFanout, levels.size[j]);
        below = levels.size[j];
      }
      if (!clear) throw fail(table_name + ": corrupt index padding");
      // The prefixes ascend and each level heads the nodes of the one below, so that a
      // lookup finds what the table holds (one pass, over memory the checksum just read).
      // A prefix of fewer than eight serial bytes holds zeros after them.
      const std::size_t prefix_bytes = v.PrefixLength();
      const std::uint64_t unused = prefix_bytes == 8 ? 0 : ~std::uint64_t{0} >> (8 * prefix_bytes);
      bool ordered = (v.prefixes[0] & unused) == 0;
      for (std::size_t i = 1; i < v.count && ordered; ++i) {
        ordered = v.prefixes[i - 1] <= v.prefixes[i] && (v.prefixes[i] & unused) == 0;
      }
      const std::uint64_t* lower = v.prefixes;
      std::size_t lower_size = padded;
      for (unsigned j = 0; j < levels.count && ordered; ++j) {
        const std::uint64_t* level = v.index + levels.offset[j];
        for (std::size_t i = 0; i * internal::kFanout < lower_size && ordered; ++i) {
          ordered = level[i] == lower[i * internal::kFanout];
        }
        lower = level;
        lower_size = levels.size[j];
      }
      if (!ordered) throw fail(table_name + ": corrupt index (out of order)");
      in_tables += count64;
      views.push_back(v);
    }
    if (in_tables != count) throw fail(which + ": entry count does not match its tables");
    total += count;
    sections[s].entries.SetTables(std::move(views));
  }
  if (total != entries) throw fail("entry count does not match the sections");
  entry_count_ = static_cast<std::size_t>(entries);
  sections_ = std::move(sections);
}

}  // namespace crlindex
}  // namespace ostrel
