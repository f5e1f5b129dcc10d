// The compact store and index files in the CRL commands.

#include "ostrel/crl_commands.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <iostream>
#include <new>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Values.h"
#include "crlindex/crl_index_info.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/commands.h"
#include "ostrel/crl_usable.h"
#include "ostrel/error_text.h"
#include "ostrel/fact_output.h"
#include "ostrel/i18n.h"
#include "ostrel/pki_inputs.h"
#include "ostrel/terminal_text.h"
#include "ostrel/time_option.h"
#include "ostrel/time_text.h"

namespace ostrel {
namespace {

using crlindex::CompactX509CRLEntries;
using crlindex::CrlIndexFile;
using crlindex::CrlIndexInfo;
using crlindex::CrlIndexSection;
using OstrelSDK::Common::ConsoleProgress;
using OstrelSDK::Common::Date;
using OstrelSDK::Common::OstrelException;
using OstrelSDK::Common::X509CRLEntry;

struct CrlIndexOptions {
  std::string crl_file;                      // CRL
  std::string output;                        // -o
  std::vector<std::string> ca_files;         // --ca
  std::vector<std::string> untrusted_files;  // --untrusted
  std::string max_crl_size = "2G";           // --max-crl-size
  std::string max_cert_size = "1M";          // --max-cert-size
  std::string max_bundle_size = "64M";       // --max-bundle-size
  std::string at;                            // --at; "": now
  bool allow_stale = false;                  // --allow-stale
};

// Keeps the order of the files and of the certificates within each one, which decides the signer
// CrlIndex picks when several would do. The certificates are moved out of the temporary list,
// which lives until the inner loop ends.
std::vector<OpenSslCert> CertificatesOf(const std::vector<std::string>& files) {
  std::vector<OpenSslCert> certs;
  for (const std::string& file : files) {
    for (OpenSslCert& cert : LoadCertificates(file)) certs.push_back(std::move(cert));
  }
  return certs;
}

int CrlIndex(const CrlIndexOptions& options) {
  const std::size_t max_size = ParseByteSize("--max-crl-size", options.max_crl_size);
  ApplyCertificateLimits(options.max_cert_size, options.max_bundle_size);
  const CurrencyRule rule = CurrencyRuleOf(options.at, options.allow_stale);
  const std::string& path = options.crl_file;
  const OpenSslCrl crl = LoadCrl(path, max_size);
  // Verified as crl check --ca verifies it, and judged current, before any entry is read.
  CheckCrlTrust(path, crl, options.ca_files, options.untrusted_files, rule.at);
  JudgeCrlCurrency(path, crl, rule);
  const std::vector<OpenSslCert> anchors = CertificatesOf(options.ca_files);
  const std::vector<OpenSslCert> intermediates = CertificatesOf(options.untrusted_files);
  // The certificate whose key verified it.
  const OpenSslCert* signer = nullptr;
  for (const std::vector<OpenSslCert>* pool : {&anchors, &intermediates}) {
    for (const OpenSslCert& cert : *pool) {
      if (signer == nullptr &&
          X509_NAME_cmp(X509_get_subject_name(cert.Native()), X509_CRL_get_issuer(crl.Native())) ==
              0 &&
          crl.VerifySignature(X509_get0_pubkey(cert.Native()))) {
        signer = &cert;
      }
    }
  }
  if (signer == nullptr) {
    Refusal(Format(_("%s: not trusted: no certificate given signed it"), {DisplayName(path)}));
  }
  std::vector<CrlSection> loaded;
  try {
    loaded = LoadIndexSections(crl);
  } catch (const OstrelException& e) {
    InputError(DisplayName(path) + ": " + ErrorText(e));
  }
  // A CRL no status may be read from is indexed all the same, as it is: the index's
  // readers judge it as they judge the CRL.
  pki::Problem unusable = CrlHeaderProblem(path, crl, true);
  if (unusable.code == pki::ProblemCode::kNone) unusable = SectionsProblem(path, loaded);
  WarnUnusable(unusable);
  // Nothing written of a CRL cut short while it was read.
  StopIfInputChanged();
  try {
    WriteIndexSections(options.output, crl, *signer, loaded);
  } catch (const OstrelException& e) {
    InputError(options.output + ": " + ErrorText(e));
  }
  for (CrlSection& kept : loaded) KeepUntilExit(std::shared_ptr<const void>(std::move(kept.store)));
  return kExitOk;
}

}  // namespace

std::vector<CrlSection> LoadIndexSections(const OpenSslCrl& crl) {
  return LoadCrlSections(crl, CrlLoadOptions());
}

void WriteIndexSections(const std::string& path, const OpenSslCrl& crl, const OpenSslCert& signer,
                        const std::vector<CrlSection>& loaded) {
  // One section per certificate issuer, in order of first appearance; the CRL issuer's
  // own only when it holds entries or is the only one.
  std::vector<CrlIndexSection> sections;
  for (std::size_t i = 0; i < loaded.size(); ++i) {
    if (i > 0 || loaded[i].compact->Size() > 0 || loaded.size() == 1) {
      const std::string& issuer = loaded[i].issuer;
      sections.push_back(CrlIndexSection{std::vector<unsigned char>(issuer.begin(), issuer.end()),
                                         loaded[i].compact});
    }
  }
  crlindex::WriteCrlIndex(path, crlindex::IndexInfoOf(crl, signer), sections);
}

// Returns false as soon as a normalised serial cannot be turned into bytes. The set then holds
// only the queries before it and must not be used to limit a search.
bool SerialsOfQueries(const std::vector<std::string>& queries, SerialSet& serials) {
  std::vector<unsigned char> bytes;
  for (const std::string& query : queries) {
    std::string text;
    try {
      text = NormaliseUserSerial(query);
    } catch (const std::invalid_argument&) {
      continue;  // answered as not a serial number, without a lookup
    }
    bool negative = false;
    if (!crlindex::ParseNormalSerial(text, bytes, negative)) return false;
    serials.Insert(bytes.data(), bytes.size(), negative);
  }
  return true;
}

std::vector<CrlSection> LoadSections(const OpenSslCrl& crl, const StoreFactory& factory,
                                     bool progress, const SerialSet* only) {
  // Counting the entries reads them: only for the bar.
  const int count = progress ? crl.GetEntryCount() : 0;
  ConsoleProgress bar(LoadingText(count));
  CrlLoadOptions options;
  options.only = only;
  options.progress = progress ? &bar : nullptr;
  options.entry_count = count;
  options.store_factory = factory;
  return LoadCrlSections(crl, options);
}

bool ReadCheckedCrl(const std::string& path, const OpenSslCrl& crl, const StoreFactory& factory,
                    const SerialSet* only, const std::vector<std::string>& ca_files,
                    const std::vector<std::string>& untrusted_files, int progress,
                    const CurrencyRule& rule, bool& current, std::vector<CrlSection>& sections) {
  // The serials' entries found in the pass that hashes the signed bytes; what that pass
  // refused is said only once the trust check has passed. Not with a bar, which would
  // show before the trust check (counting for it needs no pass when it cannot show).
  const bool no_bar = progress == 0 || (progress < 0 && isatty(STDOUT_FILENO) != 1);
  std::unique_ptr<CrlLoader> early;
  std::string early_error;
  if (!factory && only != nullptr && !ca_files.empty() && no_bar) {
    CrlLoadOptions options;
    options.only = only;
    options.hash_signed_bytes = true;
    early = std::make_unique<CrlLoader>(options);
    try {
      early->Read(crl);
    } catch (const OstrelException& e) {
      early_error = ErrorText(e);
    }
  }
  // The header now; with --ca the signature is checked over the signed bytes (or their
  // hash) before any entry is stored, so a forged list costs one pass and no store. A list
  // no status may be read from is refused before its currency is judged (--allow-stale
  // does not make it usable).
  const bool checked = CheckCrlTrust(path, crl, ca_files, untrusted_files, rule.at);
  RefuseUnusable(CrlHeaderProblem(path, crl, false));
  current = JudgeCrlCurrency(path, crl, rule);
  if (!early_error.empty()) InputError(DisplayName(path) + ": " + early_error);
  try {
    sections =
        early ? early->Sections() : LoadSections(crl, factory, WantProgress(progress, crl), only);
  } catch (const OstrelException& e) {
    InputError(DisplayName(path) + ": " + ErrorText(e));
  }
  // Its entries, every one read whatever was kept: one that may not be used refuses all.
  RefuseUnusable(SectionsProblem(path, sections));
  return checked;
}

std::vector<std::unique_ptr<CrlIndexFile>> OpenIndexes(const std::vector<std::string>& paths,
                                                       const CurrencyRule& rule,
                                                       std::vector<bool>& current) {
  std::vector<std::unique_ptr<CrlIndexFile>> indexes;
  current.clear();
  for (const std::string& path : paths) {
    CheckInputKind(path, false);  // mapped: a pipe would not do
    try {
      indexes.push_back(std::make_unique<CrlIndexFile>(path));
    } catch (const OstrelException& e) {
      InputError(LabelledErrorText(DisplayName(path), e));
    }
    // As a CRL is judged: whether it may be used at all, then its currency.
    RefuseUnusable(IndexCrlProblem(path, indexes.back()->Info()));
    RefuseUnusable(IndexSectionsProblem(path, *indexes.back()));
    current.push_back(JudgeIndexCurrency(path, indexes.back()->Info(), rule));
  }
  return indexes;
}

Json SectionIssuerJson(const std::string& names, const X509_NAME* list_issuer) {
  Json value = Json::array();
  if (names.empty()) {
    GeneralNameFact name;
    name.type = "directoryName";
    name.value = list_issuer != nullptr ? NameText(list_issuer) : "";
    value.push_back(GeneralNameJson(name));
    return value;
  }
  const auto* der = reinterpret_cast<const unsigned char*>(names.data());
  std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> decoded(
      d2i_GENERAL_NAMES(nullptr, &der, static_cast<long>(names.size())), GENERAL_NAMES_free);
  if (decoded == nullptr) return nullptr;
  for (const GeneralNameFact& name : GeneralNameFactsOf(decoded.get())) {
    value.push_back(GeneralNameJson(name));
  }
  return value;
}

Json IndexJson(const std::string& path, const CrlIndexInfo& info, std::time_t at) {
  const pki::Problem currency = IndexCurrencyProblem(path, info, at);
  const unsigned char* der = info.issuer.data();
  std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)> issuer(
      d2i_X509_NAME(nullptr, &der, static_cast<long>(info.issuer.size())), X509_NAME_free);
  Json value;
  value["file"] = path;
  value["version"] = nullptr;  // not recorded
  value["issuer"] = issuer ? Json(NameText(issuer.get())) : Json(nullptr);
  value["this_update"] = Rfc3339Time(static_cast<long long>(info.this_update));
  value["next_update"] = info.has_next_update
                             ? Json(Rfc3339Time(static_cast<long long>(info.next_update)))
                             : Json(nullptr);
  value["out_of_date"] = currency.code == pki::ProblemCode::kCrlOutOfDate;
  value["signature_algorithm"] = nullptr;
  value["signature_checked"] = false;
  value["current"] = currency.code == pki::ProblemCode::kNone;
  return value;
}

RawAnswers::RawAnswers(std::vector<const ListLookup*> lists)
    : lists_(std::move(lists)), dates_(4096) {
  // The answers' words split around their values (\x01 the date, \x02 the reason), so that
  // an answer is appended piece by piece.
  const std::string revoked = Format(_("revoked on %s (%s)"), {"\x01", "\x02"});
  const std::size_t date_at = revoked.find('\x01');
  const std::size_t reason_at = revoked.find('\x02');
  const std::string removed = Format(_("removed from CRL on %s"), {"\x01"});
  const std::size_t removed_at = removed.find('\x01');
  pieces_ =
      date_at < reason_at && reason_at != std::string::npos && removed_at != std::string::npos;
  not_listed_ = std::string(": ") + _("not listed") + "\n";
  if (pieces_) {
    revoked_ = ": " + revoked.substr(0, date_at);
    between_ = revoked.substr(date_at + 1, reason_at - date_at - 1);
    after_ = revoked.substr(reason_at + 1) + "\n";
    removed_ = ": " + removed.substr(0, removed_at);
    removed_after_ = removed.substr(removed_at + 1) + "\n";
  }
  for (int code = 0; code <= 10; ++code) reasons_.push_back(between_ + ReasonName(code) + after_);
}

const std::string& RawAnswers::DateOf(std::int64_t seconds) {
  // A cache with one slot per hash value. The shift by 52 leaves the top 12 bits of the product, 0
  // to 4095, which fits the 4096 slots made in the constructor; the two must change together.
  DateSlot& slot = dates_[static_cast<std::size_t>(
      (static_cast<std::uint64_t>(seconds) * 0x9E3779B97F4A7C15ull) >> 52)];
  // Two times that share a slot replace each other, so the stored seconds are compared as well. A
  // reference returned earlier may change its text at the next call.
  if (!slot.used || slot.seconds != seconds) {
    Date date;
    date.SetDate(seconds);
    slot.text = TimeText(static_cast<long long>(seconds));
    slot.seconds = seconds;
    slot.used = true;
  }
  return slot.text;
}

void RawAnswers::MarkCurrent(std::vector<bool> current) { current_ = std::move(current); }

// Replaces whatever batch was prepared before, so it must not come between Prepare and the
// AnswerPrepared calls of that batch.
int RawAnswers::Answer(std::string_view query, OutputBuffer& out) {
  Prepare({query});
  return AnswerPrepared(0, out);
}

void RawAnswers::Prepare(const std::vector<std::string_view>& queries) {
  std::size_t room = 0;
  for (const std::string_view query : queries) room += query.size() + 1;
  bytes_.resize(room);
  keys_.resize(queries.size());
  std::size_t offset = 0;
  for (std::size_t i = 0; i < queries.size(); ++i) {
    Key& key = keys_[i];
    key.offset = offset;
    key.valid = UserSerialBytes(queries[i], bytes_.data() + offset, key.length, key.negative);
    offset += queries[i].size() + 1;
  }
  // A single lookup has nothing to overlap with.
  if (queries.size() < 2) return;
  if (!lists_.empty() && !lists_.front()->Compact().empty()) {
    Warm(*lists_.front()->Compact().front());
  }
}

namespace {

// The eight bytes at bytes as a big-endian number, zero-padded past n: the tables'
// prefixes.
std::uint64_t PrefixOf(const unsigned char* bytes, std::size_t n) {
  // The bytes 01 02 with n = 2 give 0x0102000000000000. Being big-endian, such numbers compare in
  // the same order as the bytes they came from.
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < 8; ++i) value = value << 8 | (i < n ? bytes[i] : 0);
  return value;
}

// In an ascending node this count is the position of the first value not below x. It reads all
// kFanout values, so even a table's last node must be that long in memory.
std::size_t CountBelow(const std::uint64_t* node, std::uint64_t x) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < crlindex::internal::kFanout; ++i) n += node[i] < x ? 1 : 0;
  return n;
}

}  // namespace

void RawAnswers::Warm(const crlindex::CompactEntriesBase& entries) {
  // Each key goes down its table's index as the lookup will, one level per round, every
  // key's node of a round fetched before any is read: the waits overlap. Only the cache
  // is touched here; FindRaw alone gives the answers.
  using crlindex::internal::kFanout;
  const std::vector<crlindex::internal::TableView>& tables = entries.Tables();
  walks_.assign(keys_.size(), Walk());
  bool pending = false;
  for (std::size_t i = 0; i < keys_.size(); ++i) {
    const Key& key = keys_[i];
    if (!key.valid) continue;
    const unsigned char* bytes = bytes_.data() + key.offset;
    for (const crlindex::internal::TableView& table : tables) {
      if (table.negative != key.negative || table.length != key.length || table.count == 0) {
        continue;
      }
      if (table.common_length != 0 && std::memcmp(bytes, table.common, table.common_length) != 0) {
        break;
      }
      Walk& walk = walks_[i];
      walk.table = &table;
      walk.prefix = PrefixOf(bytes + table.common_length, table.PrefixLength());
      const std::uint64_t* top =
          table.levels == 0 ? table.prefixes : table.index + table.level_offset[table.levels - 1];
      walk.below = CountBelow(top, walk.prefix);
      walk.level = static_cast<int>(table.levels) - 2;
      pending = true;
      break;
    }
  }
  while (pending) {
    pending = false;
    // The node each key reads next.
    for (Walk& walk : walks_) {
      if (walk.table == nullptr || walk.level < -1 || walk.below == 0) continue;
      const crlindex::internal::TableView& table = *walk.table;
      const std::uint64_t* level =
          walk.level >= 0 ? table.index + table.level_offset[walk.level] : table.prefixes;
      __builtin_prefetch(level + (walk.below - 1) * kFanout);
      __builtin_prefetch(level + (walk.below - 1) * kFanout + 8);
    }
    for (Walk& walk : walks_) {
      if (walk.table == nullptr || walk.level < -1 || walk.below == 0) continue;
      const crlindex::internal::TableView& table = *walk.table;
      const std::uint64_t* level =
          walk.level >= 0 ? table.index + table.level_offset[walk.level] : table.prefixes;
      const std::size_t node = (walk.below - 1) * kFanout;
      walk.below = node + CountBelow(level + node, walk.prefix);
      --walk.level;
      pending = true;
    }
  }
  // The record of the first prefix at or above each key: where a hit's entry lies.
  for (const Walk& walk : walks_) {
    if (walk.table == nullptr || walk.below >= walk.table->count) continue;
    __builtin_prefetch(walk.table->Record(walk.below));
  }
}

int RawAnswers::AnswerPrepared(std::size_t at, OutputBuffer& out) {
  const Key& key = keys_[at];
  if (!key.valid) return -1;
  const unsigned char* bytes = bytes_.data() + key.offset;
  const std::size_t length = key.length;
  const bool negative = key.negative;
  crlindex::RawEntry entry;
  bool stale = false;
  for (std::size_t i = 0; !entry.found && i < lists_.size(); ++i) {
    entry = lists_[i]->FindRaw(bytes, length, negative);
    stale = entry.found && i < current_.size() && !current_[i];
  }
  // The serial's normal form, then the answer's pieces, straight into the buffer.
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::size_t sign = negative ? 1 : 0;
  text_.resize(sign + 2 * length);
  char* const text = &text_[0];
  if (negative) text[0] = '-';
  for (std::size_t i = 0; i < length; ++i) {
    text[sign + 2 * i] = kHex[bytes[i] >> 4];
    text[sign + 2 * i + 1] = kHex[bytes[i] & 0x0F];
  }
  out.Append(text_);
  if (!entry.found) {
    out.Append(not_listed_);
    return 0;
  }
  const bool revoked = entry.reason != X509CRLEntry::REASONCODE_REMOVE_FROM_CRL;
  if (stale && entry.reason == X509CRLEntry::REASONCODE_CERTIFICATION_HOLD) {
    out.Append(": " + StaleHoldText(DateOf(entry.seconds)) + "\n");
  } else if (!pieces_) {  // a translation that puts the reason before the date
    const std::string& date = DateOf(entry.seconds);
    out.Append(": " +
               (revoked ? Format(_("revoked on %s (%s)"), {date, ReasonName(entry.reason)})
                        : Format(_("removed from CRL on %s"), {date})) +
               "\n");
  } else if (!revoked) {
    out.Append(removed_);
    out.Append(DateOf(entry.seconds));
    out.Append(removed_after_);
  } else {
    out.Append(revoked_);
    out.Append(DateOf(entry.seconds));
    if (entry.reason >= 0 && entry.reason <= 10) {
      out.Append(reasons_[static_cast<std::size_t>(entry.reason)]);
    } else {
      out.Append(between_ + ReasonName(entry.reason) + after_);
    }
  }
  return revoked ? 1 : 0;
}

void AddCrlIndexCommand(CLI::App& crl, std::vector<Command>& commands) {
  auto options = std::make_shared<CrlIndexOptions>();
  CLI::App* index = crl.add_subcommand("index", _("Write an index file of a verified CRL"));
  index->footer(
      _("The CRL's signature and issuer are verified against the trust anchors (--ca) as\n"
        "crl check --ca verifies them, and the CRL must be current at --at (now by\n"
        "default) unless --allow-stale; only then is the index written (to a temporary\n"
        "file renamed over FILE). crl check --crl-index answers from it at once.\n\n"
        "An index holds no signature of its own: it is local trusted configuration,\n"
        "like a --ca file. Protect it as you protect the trust store."));
  index->add_option("-o,--output", options->output, _("The index file to write"))
      ->required()
      ->type_name("FILE");
  index
      ->add_option("--ca", options->ca_files,
                   _("Trust anchors to verify the CRL with (repeatable)"))
      ->required()
      ->type_name("FILE")
      ->allow_extra_args(false);
  index
      ->add_option("--untrusted", options->untrusted_files,
                   _("Intermediate certificates to the CRL's issuer (repeatable)"))
      ->type_name("FILE")
      ->allow_extra_args(false);
  index
      ->add_option("--max-crl-size", options->max_crl_size,
                   _("Refuse a CRL file larger than SIZE bytes (K, M, G: KiB, MiB, GiB)"))
      ->type_name("SIZE")
      ->capture_default_str();
  AddCertificateLimitOptions(*index, options->max_cert_size, options->max_bundle_size);
  index->add_option("--at", options->at, _(kAtHelp))->type_name("TIME");
  index->add_flag("--allow-stale", options->allow_stale, _(kAllowStaleHelp));
  index->add_option("CRL", options->crl_file, _("The CRL, DER or PEM"))->required()->type_name("");
  commands.push_back({index, [options] { return CrlIndex(*options); }});
}

}  // namespace ostrel
