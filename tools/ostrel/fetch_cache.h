// The cache of verify --fetch: what was fetched and then verified, kept by URL in a
// directory that is the trust boundary (as ~/.ssh is: it must be the user's, and no one
// else may write to it). A CRL is kept as its DER file beside the index crl index would
// make of it, bound to the certificate that signed it; an issuer as its certificate. What
// the cache gives is checked again on every use by the verifier (an index by its signer,
// scope and freshness at the validation time; an issuer only ever as an intermediate),
// and here by the files' own integrity: the index's checksum; the CRL file untouched since
// it was written (its inode, size and change time), or else of the digest the index
// records; a digest of each record (and of an issuer's file), which names its URL.
//
// Each entry has a lock file (flock): a reader holds it shared while it reads the entry, a
// writer exclusively while it replaces it, so that concurrent processes see an entry
// whole. Every file is written through fileio::AtomicOutput. The cache is bounded in
// size: once it holds more, the entries least recently used go first.

#ifndef OSTREL_TOOLS_OSTREL_FETCH_CACHE_H_
#define OSTREL_TOOLS_OSTREL_FETCH_CACHE_H_

#include <openssl/x509.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crlindex/crl_index_file.h"
#include "fetch/http_headers.h"
#include "openssl/openssl_cert.h"
#include "openssl/openssl_crl.h"

namespace ostrel {

struct CacheLimits {
  // The longest a fetched answer is used without asking the server again, whatever its
  // Cache-Control or Expires says (seconds).
  std::int64_t max_age = std::int64_t{24} * 3600;
  // The bytes the cache's files may take.
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// What the cache holds for a URL.
struct CachedEntry {
  bool found = false;                             // an entry whose files read back whole
  bool fresh = false;                             // usable now without asking the server again
  std::optional<std::string> etag;                // for a conditional request
  std::optional<std::string> last_modified;       // for a conditional request
  std::shared_ptr<crlindex::CrlIndexFile> index;  // a CRL's
  std::vector<OpenSslCert> certs;                 // an issuer's
  std::vector<unsigned char> der;                 // an OCSP answer's
};

// One entry as cache list shows it.
struct CacheListing {
  std::string kind;  // "crl", "issuer" or "ocsp"
  std::string url;
  std::uint64_t bytes = 0;
  std::int64_t fetched = 0;      // when the server last gave or confirmed it
  std::int64_t fresh_until = 0;  // used without asking until then
  std::int64_t used = 0;         // last used
  std::string subject;           // the CRL's issuer, or the certificates' subjects
  bool readable = false;         // its files read back whole
};

class FetchCache {
 public:
  // $XDG_CACHE_HOME/ostrel, else $HOME/.cache/ostrel; "" when neither is set.
  static std::string DefaultDirectory();

  // Opens the cache at dir, making it (mode 0700, its missing parents as mkdir -p does)
  // when create is set and it is missing. An input error (CliError) when it is not a
  // directory, is another user's, or its group or others may write to it; so are its
  // entry folders.
  FetchCache(std::string dir, CacheLimits limits, bool create = true);

  const std::string& Directory() const { return dir_; }
  // False when the directory does not exist (and was not to be made).
  bool Exists() const { return exists_; }

  // The entry of url, read under its lock; one whose files do not read back whole (a file
  // missing, truncated, changed) is removed and not found. Marks the entry used.
  CachedEntry FindCrl(const std::string& url);
  CachedEntry FindIssuer(const std::string& url);

  // Keeps crl, fetched from url with headers at the time fetched and verified with the key
  // of signer: its DER and its index bound to signer. Not kept when the headers forbid it
  // (no-store). Then evicts what the size bound asks. Throws fileio::OutputError,
  // OstrelException, std::runtime_error when a file cannot be written; the entry is then
  // as it was, or gone.
  void KeepCrl(const std::string& url, const OpenSslCrl& crl, X509* signer,
               const fetch::ResponseHeaders& headers, std::int64_t fetched);
  // Adds issuer, fetched from url, to the certificates kept for it.
  void KeepIssuer(const std::string& url, X509* issuer, const fetch::ResponseHeaders& headers,
                  std::int64_t fetched);
  // The OCSP answer kept under key (a responder URL and the request asked of it), read
  // whole; fresh until the answer's next update.
  CachedEntry FindOcsp(const std::string& key);
  // Keeps der, an answer verified for the request key names, fetched at the time fetched,
  // until next_update. Throws as KeepCrl does.
  void KeepOcsp(const std::string& key, const std::vector<unsigned char>& der,
                std::int64_t next_update, std::int64_t fetched);
  // The server confirmed (304) the entry of url: fresh again by headers.
  void RenewCrl(const std::string& url, const fetch::ResponseHeaders& headers, std::int64_t now);
  void RenewIssuer(const std::string& url, const fetch::ResponseHeaders& headers, std::int64_t now);

  // Every entry, in order of URL.
  std::vector<CacheListing> List();
  // Removes every entry; returns how many.
  std::size_t Clear();

  // Until when an answer with headers, had at now, may be used without asking again as
  // far as the server and the answer say: its max-age, or its Expires (from its Date); now
  // when it must be asked again each time (no-cache, an Expires that is no date); never
  // after next_update when there is one (a CRL's); without any of them, for ever. The
  // cache's own limit (CacheLimits::max_age, from the time it was had) applies on use.
  static std::int64_t FreshUntil(const fetch::ResponseHeaders& headers, std::int64_t now,
                                 std::optional<std::int64_t> next_update);

 private:
  struct Paths;
  Paths PathsOf(const std::string& kind, const std::string& url) const;
  // The entry of kind kept for url, when its record reads and check (given the paths,
  // the record and the entry to fill) finds its files whole; else none, and the entry's
  // files removed when the lock can be had for that.
  template <typename Check>
  CachedEntry Find(const std::string& kind, const std::string& url, Check check);
  void Evict(const std::string& keep);

  std::string dir_;
  CacheLimits limits_;
  bool exists_ = false;
};

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_FETCH_CACHE_H_
