// The index file's layout and its checksum, shared by the writer, the reader, the tests
// and the fuzz target (which repairs the checksum of its inputs so that the checks after
// it are reached).
//
// All numbers are in the byte order of the machine that wrote the file, which the
// byte-order field shows; the reader takes only its own. Offsets are from the start of
// the file. Header (kHeaderSize bytes):
//    0  magic kMagic (8 bytes)
//    8  u32 byte-order mark kByteOrderMark
//   12  u32 format version
//   16  u64 file size
//   24  u32 checksum: CRC-32C of the whole file with these four bytes taken as zero
//   28  u32 header size (kHeaderSize)
//   32  u64 entry count (all sections)
//   40  32 bytes SHA-256 of the CRL
//   72  i64 thisUpdate, 80 i64 nextUpdate (seconds)
//   88  u32 flags (kFlag...), 92 u32 IDP reasons mask
//   96  seven byte strings {u64 offset, u64 length}: issuer, AKI, IDP, CRL number, base
//       CRL number, signer certificate, the CRL's extensions (their DER SEQUENCE as the
//       CRL holds it, criticality and all; empty when it has none)
//  208  u64 section count, 216 u64 offset of the section records; zeros to kHeaderSize
// Section record (kSectionSize): u64 issuer key offset, u64 its length, u64 entry count,
//   u64 table count, u64 offset of its table records, u64 section flags: the EntryFlags
//   bits that some entry of the section carries (so that opening needs no pass over the
//   entries), the other bits zero.
// Table record (kTableSize): u8 negative, u8 seconds width (4 or 8), u16 zero, u32 serial
//   length, u64 entry count (at least 1), i64 seconds base, u64 offsets of the prefixes
//   (8-aligned, PaddedCount(count) items), of the index levels (8-aligned,
//   IndexLevels(count).total items), of the records (count of them) and of the common
//   bytes, u32 their length; zeros to kTableSize. internal::TableView says what each
//   holds; the padding must be ~0.

#ifndef OSTREL_TOOLS_CRLINDEX_INDEX_FORMAT_H_
#define OSTREL_TOOLS_CRLINDEX_INDEX_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace ostrel {
namespace crlindex {
namespace format {

constexpr char kMagic[8] = {'O', 'S', 'T', 'R', 'L', 'I', 'D', 'X'};
constexpr std::uint32_t kByteOrderMark = 0x01020304;
constexpr std::size_t kByteOrderAt = 8;
constexpr std::size_t kVersionAt = 12;
constexpr std::size_t kFileSizeAt = 16;
constexpr std::size_t kChecksumAt = 24;
constexpr std::size_t kHeaderSizeAt = 28;
constexpr std::size_t kEntryCountAt = 32;
constexpr std::size_t kShaAt = 40;
constexpr std::size_t kThisUpdateAt = 72;
constexpr std::size_t kNextUpdateAt = 80;
constexpr std::size_t kFlagsAt = 88;
constexpr std::size_t kReasonsAt = 92;
constexpr std::size_t kBlobsAt = 96;
constexpr std::size_t kBlobCount = 7;
constexpr std::size_t kSectionCountAt = 208;
constexpr std::size_t kSectionsAt = 216;
constexpr std::size_t kHeaderSize = 256;
constexpr std::size_t kSectionSize = 48;
constexpr std::size_t kTableSize = 80;

// Header flags.
constexpr std::uint32_t kFlagNextUpdate = 1u << 0;
constexpr std::uint32_t kFlagCrlNumber = 1u << 1;
constexpr std::uint32_t kFlagIdp = 1u << 2;
constexpr std::uint32_t kFlagDelta = 1u << 3;
constexpr std::uint32_t kFlagOnlyUser = 1u << 4;
constexpr std::uint32_t kFlagOnlyCa = 1u << 5;
constexpr std::uint32_t kFlagOnlyAttribute = 1u << 6;
constexpr std::uint32_t kFlagIndirect = 1u << 7;
constexpr std::uint32_t kFlagAuthorityKeyId = 1u << 8;
constexpr std::uint32_t kKnownFlags = (1u << 9) - 1;

// CRC-32C (Castagnoli) of n bytes, continuing from crc (0 to start): with the processor's
// instruction where it has one.
std::uint32_t Crc32c(const unsigned char* data, std::size_t n, std::uint32_t crc = 0);
// The same, from a table, on any processor.
std::uint32_t Crc32cPortable(const unsigned char* data, std::size_t n, std::uint32_t crc = 0);

// The checksum a file of size bytes (at least kHeaderSize) should carry.
std::uint32_t FileChecksum(const unsigned char* data, std::size_t size);

}  // namespace format
}  // namespace crlindex
}  // namespace ostrel

#endif  // OSTREL_TOOLS_CRLINDEX_INDEX_FORMAT_H_
