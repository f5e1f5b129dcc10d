// CRL entries in the tool's compact store and index files: loading a CRL into the
// compact store, the crl index command, and lookups in index files for crl check.

#ifndef OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_crl.h"
#include "ostrel/crl_streams.h"

namespace CLI {
class App;
}  // namespace CLI

namespace ostrel {

struct Command;

// Every entry of crl into store by the raw path (serial bytes and seconds: no text, no
// local time), then AddFinal; with a bar on standard output when progress is set. Throws
// CRLFORMAT on a malformed entry.
void LoadCompact(const OpenSslCrl& crl, crlindex::CompactX509CRLEntries& store, bool progress);

// Opens the index files for crl check: each mapped and checked (an input error naming the
// file when it is not a valid index), with a warning on standard error for one whose CRL's
// next update has passed.
std::vector<std::unique_ptr<crlindex::CrlIndexFile>> OpenIndexes(
    const std::vector<std::string>& paths);

// The entry of serial (normal form) in the first index that lists it, in any section; an
// empty entry when none does.
OstrelSDK::Common::X509CRLEntry FindInIndexes(
    std::vector<std::unique_ptr<crlindex::CrlIndexFile>>& indexes, const std::string& serial);

// Answers to serials as crl check writes them ("SERIAL: not listed", "SERIAL: revoked
// on DATE (reason)", "SERIAL: removed from CRL on DATE"), made from the serial's bytes
// and the entry's seconds: no text made but the answer's.
class RawAnswers {
 public:
  // Looks up in store (may be null) first, then in each section of indexes, which must
  // outlive this.
  RawAnswers(const crlindex::CompactX509CRLEntries* store,
             const std::vector<std::unique_ptr<crlindex::CrlIndexFile>>& indexes);
  // Writes the answer to query into out: 1 when the serial is revoked, 0 when it is
  // not, -1 (nothing written) when query is not a serial number.
  int Answer(std::string_view query, OutputBuffer& out);

 private:
  // The local-time text of seconds, as EntryText shows it.
  const std::string& DateOf(std::int64_t seconds);

  const crlindex::CompactX509CRLEntries* store_;
  const std::vector<std::unique_ptr<crlindex::CrlIndexFile>>& indexes_;
  std::vector<unsigned char> bytes_;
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
  std::string text_;  // the answer being made
};

// crl index, under the crl command.
void AddCrlIndexCommand(CLI::App& crl, std::vector<Command>& commands);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
