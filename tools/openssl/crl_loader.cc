// Loading a CRL's entries by certificate issuer.

#include "openssl/crl_loader.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace ostrel {

using OstrelSDK::Common::X509CRLEntries;
using OstrelSDK::Common::X509CRLEntry;

void SerialSet::Insert(const unsigned char* bytes, std::size_t length, bool negative) {
  std::string key(1, negative ? '-' : '+');
  key.append(reinterpret_cast<const char*>(bytes), length);
  const auto at = std::lower_bound(keys_.begin(), keys_.end(), key);
  if (at != keys_.end() && *at == key) return;
  keys_.insert(at, std::move(key));
  if (length != 0) ends_[bytes[length - 1] >> 6] |= std::uint64_t{1} << (bytes[length - 1] & 63);
  const std::size_t slot = length * 2 + (negative ? 1 : 0);
  if (slot < lengths_.size()) {
    lengths_[slot] = true;
  } else {
    long_keys_ = true;
  }
}

std::size_t SerialSet::Locate(const unsigned char* bytes, std::size_t length, bool negative) const {
  const char sign = negative ? '-' : '+';
  // (sign, bytes) against a key, as std::string orders them.
  auto before = [&](const std::string& key) {
    if (key[0] != sign)
      return static_cast<unsigned char>(key[0]) < static_cast<unsigned char>(sign);
    const std::size_t common = std::min(key.size() - 1, length);
    const int order = std::memcmp(key.data() + 1, bytes, common);
    return order != 0 ? order < 0 : key.size() - 1 < length;
  };
  std::size_t low = 0;
  std::size_t high = keys_.size();
  while (low < high) {
    const std::size_t middle = low + (high - low) / 2;
    if (before(keys_[middle])) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const bool found = low < keys_.size() && keys_[low].size() == length + 1 &&
                     keys_[low][0] == sign &&
                     std::memcmp(keys_[low].data() + 1, bytes, length) == 0;
  return found ? low : kNone;
}

namespace {

std::uint8_t FlagsOf(const crl_reader::EntryFacts& facts) {
  return static_cast<std::uint8_t>(
      (facts.has_issuer ? crlindex::EntryFlags::kCertificateIssuer : 0) |
      (facts.unknown_critical ? crlindex::EntryFlags::kUnknownCritical : 0));
}

}  // namespace

bool DecodesAsGeneralNames(const std::string& der) {
  if (der.empty()) return true;  // the CRL issuer's own section
  const auto* at = reinterpret_cast<const unsigned char*>(der.data());
  GENERAL_NAMES* names = d2i_GENERAL_NAMES(nullptr, &at, static_cast<long>(der.size()));
  if (names == nullptr) {
    ERR_clear_error();
    return false;
  }
  GENERAL_NAMES_free(names);
  return true;
}

// A section as the pass fills it.
struct CrlLoader::Section {
  CrlSection out;
  // With only: the last entry of each serial of the set, by its position in the set.
  struct Taken {
    bool found = false;
    std::int64_t seconds = 0;
    std::int32_t reason = 0;
    std::uint8_t flags = 0;
  };
  std::vector<Taken> taken;
};

CrlLoader::CrlLoader(CrlLoadOptions options) : options_(std::move(options)) {
  if (options_.store_factory && (options_.only != nullptr || options_.hash_signed_bytes)) {
    throw std::invalid_argument("a factory's stores take every entry, without hashing");
  }
}

CrlLoader::~CrlLoader() = default;

CrlLoader::Section& CrlLoader::SectionOf(const crl_reader::EntryFacts& facts) {
  const std::size_t issuer = options_.by_issuer ? grouping_.IssuerOf(facts) : 0;
  if (issuer < sections_.size()) return *sections_[issuer];
  auto section = std::make_unique<Section>();
  section->out.issuer = grouping_.Issuer(issuer);
  if (options_.store_factory) {
    section->out.store = options_.store_factory();
  } else {
    auto compact = std::make_unique<crlindex::CompactX509CRLEntries>();
    section->out.compact = compact.get();
    section->out.store = std::move(compact);
  }
  if (options_.only != nullptr) section->taken.resize(options_.only->Size());
  sections_.push_back(std::move(section));
  return *sections_.back();
}

CrlLoader::Section& CrlLoader::Take(const crl_reader::EntryFacts& facts) {
  if (facts.has_issuer) current_ = &SectionOf(facts);
  current_->out.unknown_critical = current_->out.unknown_critical || facts.unknown_critical;
  return *current_;
}

void CrlLoader::Read(const OpenSslCrl& crl) {
  if (read_) throw std::logic_error("a CRL loader reads one CRL once");
  read_ = true;
  reserved_ = options_.reserve == 0 || options_.store_factory;
  OstrelSDK::Common::Progress* const progress = options_.progress;
  if (progress != nullptr) {
    progress->OnBegin(options_.entry_count >= 0 ? options_.entry_count : crl.GetEntryCount());
  }
  try {
    current_ = &SectionOf(crl_reader::EntryFacts());  // "" first, even with no entries
    if (options_.store_factory) {
      ReadFilled(crl);
    } else {
      ReadRaw(crl);
    }
  } catch (...) {
    Fail();
    throw;
  }
}

void CrlLoader::ReadRaw(const OpenSslCrl& crl) {
  OstrelSDK::Common::Progress* const progress = options_.progress;
  const SerialSet* const only = options_.only;
  int index = 0;
  std::vector<unsigned char> scratch;
  const auto add = [&](const crl_reader::RawEntry& entry, const crl_reader::EntryFacts& facts) {
    Section& section = Take(facts);
    if (progress != nullptr) progress->OnRun(index);
    ++index;
    const unsigned char* bytes = nullptr;
    std::size_t length = 0;
    bool negative = false;
    crl_reader::SerialMagnitude(entry.serial, entry.serial_size, scratch, bytes, length, negative);
    if (only != nullptr) {
      const std::size_t at = only->Find(bytes, length, negative);
      if (at != SerialSet::kNone) {
        section.taken[at] = Section::Taken{true, entry.seconds, entry.reason, FlagsOf(facts)};
      }
      return;
    }
    if (!reserved_) {
      section.out.compact->Reserve(options_.reserve, length);
      reserved_ = true;
    }
    section.out.compact->AddRaw(bytes, length, negative, entry.seconds, entry.reason,
                                FlagsOf(facts));
  };
  if (only != nullptr && progress == nullptr) {
    // A few serials asked: a scan that decodes only their entries and those that name an
    // issuer or carry an unknown critical extension, which is all the sections need.
    crl_reader::ScanSerials serials;
    for (std::size_t i = 0; i < only->Size(); ++i) {
      const std::string_view bytes = only->Bytes(i);
      serials.Add(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                  only->Negative(i));
    }
    crl.ScanRawEntries(serials, options_.hash_signed_bytes, add);
  } else if (options_.hash_signed_bytes) {
    crl.GetRawEntriesHashed(add);
  } else {
    crl.GetRawEntries(add);
  }
}

void CrlLoader::ReadFilled(const OpenSslCrl& crl) {
  OstrelSDK::Common::Progress* const progress = options_.progress;
  int index = 0;
  crl.GetEntriesWithFacts([&](const X509CRLEntry& entry, const crl_reader::EntryFacts& facts) {
    Section& section = Take(facts);
    section.out.store->Add(entry);
    if (progress != nullptr) progress->OnRun(index);
    ++index;
  });
}

void CrlLoader::Fail() {
  if (options_.progress != nullptr) options_.progress->OnError();
  sections_.clear();
  current_ = nullptr;
}

std::vector<CrlSection> CrlLoader::Sections() {
  if (!read_ || current_ == nullptr) throw std::logic_error("the CRL loader has read no CRL");
  std::vector<CrlSection> out;
  out.reserve(sections_.size());
  try {
    for (const auto& section : sections_) {
      CrlSection& done = section->out;
      if (options_.only != nullptr) {
        for (std::size_t i = 0; i < section->taken.size(); ++i) {
          const Section::Taken& taken = section->taken[i];
          if (!taken.found) continue;
          const std::string_view bytes = options_.only->Bytes(i);
          done.compact->AddRaw(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                               options_.only->Negative(i), taken.seconds, taken.reason,
                               taken.flags);
        }
      }
      done.store->AddFinal();
      done.issuer_readable = DecodesAsGeneralNames(done.issuer);
      out.push_back(std::move(done));
    }
  } catch (...) {
    Fail();
    throw;
  }
  sections_.clear();
  current_ = nullptr;
  if (options_.progress != nullptr) options_.progress->OnEnd();
  return out;
}

std::vector<CrlSection> LoadCrlSections(const OpenSslCrl& crl, const CrlLoadOptions& options) {
  CrlLoader loader(options);
  loader.Read(crl);
  return loader.Sections();
}

}  // namespace ostrel
