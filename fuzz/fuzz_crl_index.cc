// The index file reader on fuzzed files. Each input is read twice: as it is (mostly
// refused by the checksum) and with its checksum made to fit, so that the checks of the
// header, the offsets and the tables are reached. A file that opens must answer every
// lookup without reading outside itself (the sanitizers watch), walk as many entries as
// it counts, and find every entry it walks where its tables are in order, refusing those
// that carry flags their section's record does not show.

#include <cstring>
#include <string>
#include <vector>

#include "OstrelSDK/Common/Exception.h"
#include "crlindex/crl_index_file.h"
#include "crlindex/index_format.h"
#include "fuzz_util.h"

namespace {

using ostrel::crlindex::CrlIndexFile;
using ostrel::crlindex::RawEntry;
using ostrel::crlindex::SerialKey;
namespace format = ostrel::crlindex::format;

void Exercise(const unsigned char* data, std::size_t size) {
  try {
    CrlIndexFile index(data, size, "fuzz");
    std::size_t total = 0;
    for (std::size_t s = 0; s < index.SectionCount(); ++s) {
      auto& section = index.Section(s);
      std::size_t walked = 0;
      bool ordered = true;
      std::vector<unsigned char> last;
      bool last_negative = false;
      std::vector<std::vector<unsigned char>> keys;
      std::vector<bool> signs;
      std::vector<bool> contradicts;  // carries flags the section's record does not show
      section.ForEach([&](const SerialKey& key, const RawEntry& entry) {
        FUZZ_CHECK(entry.found);
        std::vector<unsigned char> bytes(key.bytes, key.bytes + key.length);
        if (walked != 0 && key.negative == last_negative && bytes.size() == last.size() &&
            !(last < bytes)) {
          ordered = false;
        }
        last = bytes;
        last_negative = key.negative;
        if (keys.size() < 64) {
          keys.push_back(bytes);
          signs.push_back(key.negative);
          contradicts.push_back((entry.flags & ~section.Flags()) != 0);
        }
        ++walked;
      });
      FUZZ_CHECK(walked == section.Size());
      total += walked;
      for (std::size_t k = 0; k < keys.size(); ++k) {
        const RawEntry found = section.FindRaw(keys[k].data(), keys[k].size(), signs[k]);
        // In a table whose serials ascend, every entry walked is found; otherwise the
        // lookup may miss, but stays inside the file.
        if (ordered) FUZZ_CHECK(found.found);
        const std::string text =
            ostrel::crlindex::NormalSerialText(keys[k].data(), keys[k].size(), signs[k]);
        // An entry that contradicts its section's flags is refused, never answered.
        bool refused = false;
        OstrelSDK::Common::X509CRLEntry entry;
        try {
          entry = section.Find(text);
        } catch (const OstrelSDK::Common::OstrelException& e) {
          FUZZ_CHECK(e.GetException().code == OstrelSDK::Common::OstrelException::CRLFORMAT.code);
          refused = true;
        }
        if (ordered) {
          FUZZ_CHECK(refused == contradicts[k]);
          FUZZ_CHECK(refused || (!entry.Empty() && entry.serialNumber == text));
        }
      }
      // Texts of every kind through the interface.
      for (const char* query : {"", "00", "-", "-00", "0a:1B", "FFFFFFFFFFFFFFFFFFFF", "xyz"}) {
        section.Find(query);
      }
    }
    FUZZ_CHECK(total == index.EntryCount());
  } catch (const OstrelSDK::Common::OstrelException& e) {
    FUZZ_CHECK(e.GetException().code == OstrelSDK::Common::OstrelException::CRLFORMAT.code);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An aligned copy, as a mapping of the file would be.
  std::vector<std::uint64_t> words(size / 8 + 1);
  auto* bytes = reinterpret_cast<unsigned char*>(words.data());
  if (size != 0) std::memcpy(bytes, data, size);
  Exercise(bytes, size);
  if (size >= format::kHeaderSize) {
    const std::uint32_t sum = format::FileChecksum(bytes, size);
    std::memcpy(bytes + format::kChecksumAt, &sum, sizeof sum);
    Exercise(bytes, size);
  }
  return 0;
}
