// CRL entries in the tool's compact store and index files: loading a CRL into the
// compact store, the crl index command, and lookups in index files for crl check.

#ifndef OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "openssl/crl_loader.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"
#include "ostrel/crl_currency.h"
#include "ostrel/crl_streams.h"
#include "ostrel/json_output.h"
#include "ostrel/list_lookup.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

struct Command;

// The serials of queries (as crl check reads them: NormaliseUserSerial, then the compact
// store's parse) into serials; queries that are not serial numbers are left out. False
// when one normalises to a text the store's raw lookup does not read (serials then
// holds part of them).
bool SerialsOfQueries(const std::vector<std::string>& queries, SerialSet& serials);

// Makes the store of one section's entries, of the kind crl check --store asks for; an
// empty function stands for the compact store.
using StoreFactory = std::function<std::unique_ptr<OstrelSDK::Common::X509CRLEntries>()>;

// Every entry of crl into sections, one per certificate issuer (CrlLoader's, their stores
// laid out for lookups): the compact store by the raw path (serial bytes and seconds: no
// text, no local time), or without it the store factory makes; with a bar on standard
// output when progress is set. With only (compact store alone), just the entries of those
// serials go in (of equal serials of one section the last, as in a full load), though
// every entry is still read and checked. Throws CRLFORMAT on a malformed entry.
std::vector<CrlSection> LoadSections(const OpenSslCrl& crl, const StoreFactory& factory,
                                     bool progress, const SerialSet* only = nullptr);

// crl check's reading of the CRL at path, whose header crl holds: its trust checked as
// CheckCrlTrust does at rule.at (true when --ca verified it), whether any status may be
// read from it (CrlHeaderProblem: a refusal, exit status 1, when not), then its currency
// judged (JudgeCrlCurrency: current says whether it is current), and its entries into
// sections (LoadSections), of which an entry that may not be used refuses them all
// (SectionsProblem). With only, the compact store gets just the entries of those serials;
// with trust anchors as well and no bar, the one pass that finds them also hashes the
// signed bytes, and the signature is then checked from that hash: no entry is stored, nor
// any answer given, before it verifies, and a refusal of the CRL's trust comes before a
// malformed entry's.
bool ReadCheckedCrl(const std::string& path, const OpenSslCrl& crl, const StoreFactory& factory,
                    const SerialSet* only, const std::vector<std::string>& ca_files,
                    const std::vector<std::string>& untrusted_files, int progress,
                    const CurrencyRule& rule, bool& current, std::vector<CrlSection>& sections);

// Opens the index files for crl check: each mapped and checked (an input error naming the
// file when it is not a valid index), judged as a CRL is, whether any status may be read
// from it (IndexHeaderProblem, IndexSectionsProblem: a refusal when not) and then the
// currency of the CRL it records (JudgeIndexCurrency): current gets, for each, whether it
// is current.
std::vector<std::unique_ptr<crlindex::CrlIndexFile>> OpenIndexes(
    const std::vector<std::string>& paths, const CurrencyRule& rule, std::vector<bool>& current);

// What crl check says in JSON of the certificate issuer whose entries a section of a list
// holds: its GeneralNames (the DER of a certificateIssuer extension's value) as cert show
// writes names ([{"type", "value"}, ...]), or for the list issuer's own section ("")
// list_issuer as a directoryName; null for names that do not decode.
Json SectionIssuerJson(const std::string& names, const X509_NAME* list_issuer);

// What crl check says in JSON of the CRL an index at path records, as CrlJson says it of a
// CRL: file (the index), version and signature_algorithm null (an index records neither),
// issuer, this and next update, out_of_date, signature_checked (false: nothing was checked
// now; crl index verified the CRL when it wrote the index) and current, at time at.
Json IndexJson(const std::string& path, const crlindex::CrlIndexInfo& info, std::time_t at);

// Answers to serials as crl check writes them ("SERIAL: not listed", "SERIAL: revoked
// on DATE (reason)", "SERIAL: removed from CRL on DATE"), made from the serial's bytes
// and the entry's seconds: no text made but the answer's.
class RawAnswers {
 public:
  // Looks up in each of lists (over compact sections; they must outlive this) in order:
  // the first that lists a serial answers for it.
  explicit RawAnswers(std::vector<const ListLookup*> lists);
  // Writes the answer to query into out: 1 when the serial is revoked (or on hold in a
  // list not current), 0 when it is not, -1 (nothing written) when query is not a serial
  // number.
  int Answer(std::string_view query, OutputBuffer& out);

  // Which of the lists are current, in order (all of them unless told). A
  // certificateHold that one not current lists (--allow-stale) is answered as
  // StaleHoldText says.
  void MarkCurrent(std::vector<bool> current);

  // Reads the serials of queries, replacing those read before, and brings what their
  // lookups in the store will read into cache, the lookups' memory fetched side by side
  // rather than one after the other.
  void Prepare(const std::vector<std::string_view>& queries);
  // Answer for the query at position at of those given to the last Prepare.
  int AnswerPrepared(std::size_t at, OutputBuffer& out);

 private:
  // A serial that Prepare read: its bytes at offset in keys_.
  struct Key {
    std::size_t offset = 0;
    std::size_t length = 0;
    bool negative = false;
    bool valid = false;
  };
  // The local-time text of seconds, as EntryText shows it.
  const std::string& DateOf(std::int64_t seconds);
  // Fetches into cache the parts of the tables that looking keys up will read.
  void Warm(const crlindex::CompactEntriesBase& entries);

  std::vector<const ListLookup*> lists_;
  std::vector<bool> current_;
  std::vector<unsigned char> bytes_;
  std::vector<Key> keys_;  // of the last Prepare
  // The lookups Warm has under way, one per key.
  struct Walk {
    const crlindex::internal::TableView* table = nullptr;
    std::uint64_t prefix = 0;
    std::size_t below = 0;
    int level = 0;
  };
  std::vector<Walk> walks_;
  struct DateSlot {
    std::int64_t seconds = 0;
    bool used = false;
    std::string text;
  };
  std::vector<DateSlot> dates_;
  // The answers' words: ": not listed\n"; ": revoked on " DATE " (" REASON ")\n" as
  // revoked_, between_ and after_ around the values; ": removed from CRL on " DATE "\n".
  bool pieces_ = false;  // false: a translation orders the values otherwise, so Format
  std::string not_listed_, revoked_, between_, after_, removed_, removed_after_;
  std::vector<std::string> reasons_;  // between_ + name + after_ of reason codes 0 to 10
  std::string text_;                  // the answer being made
};

// The entries of crl, each certificate issuer's in a store of its own, for an index of
// it. Throws CRLFORMAT on a malformed entry.
std::vector<CrlSection> LoadIndexSections(const OpenSslCrl& crl);

// Writes to path (through fileio::AtomicOutput) the index of crl whose entries loaded
// holds (LoadIndexSections), bound to signer as crl index binds it: the header records
// the signer's certificate, whose key the caller verified the CRL with. Throws
// OstrelException UNSPPORTOP as WriteCrlIndex does, fileio::OutputError when path cannot
// be written.
void WriteIndexSections(const std::string& path, const OpenSslCrl& crl, const OpenSslCert& signer,
                        const std::vector<CrlSection>& loaded);

// crl index, under the crl command.
void AddCrlIndexCommand(CLI::App& crl, std::vector<Command>& commands);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
