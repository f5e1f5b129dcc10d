// CRL entries in the tool's compact store and index files: loading a CRL into the
// compact store, the crl index command, and lookups in index files for crl check.

#ifndef OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
#define OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_

#include <memory>
#include <string>
#include <vector>

#include "crlindex/compact_store.h"
#include "crlindex/crl_index_file.h"
#include "openssl/openssl_crl.h"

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

// crl index, under the crl command.
void AddCrlIndexCommand(CLI::App& crl, std::vector<Command>& commands);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CRL_COMMANDS_H_
