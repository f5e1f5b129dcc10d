// The cache of fetched CRLs and issuers: its directory's checks, its entries (files named
// by the SHA-256 of the URL, a record of the URL and its freshness, a lock file), and
// eviction of the least recently used.

#include "ostrel/fetch_cache.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "OstrelSDK/Common/Exception.h"
#include "fileio/atomic_output.h"
#include "openssl/openssl_support.h"
#include "ostrel/cli.h"
#include "ostrel/crl_commands.h"
#include "ostrel/i18n.h"

namespace ostrel {
namespace {

using OstrelSDK::Common::OstrelException;

constexpr const char* kMetaHeader = "ostrel cache 1";

std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string DigestHex(const std::vector<unsigned char>& bytes) {
  unsigned char digest[32];
  EVP_Digest(bytes.data(), bytes.size(), digest, nullptr, EVP_sha256(), nullptr);
  return Hex(digest, sizeof digest);
}

std::string KeyOf(const std::string& url) {
  unsigned char digest[32];
  EVP_Digest(url.data(), url.size(), digest, nullptr, EVP_sha256(), nullptr);
  return Hex(digest, sizeof digest);
}

// The SHA-256 of the file at path; false when it cannot be read.
bool FileDigest(const std::string& path, std::array<unsigned char, 32>& digest) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  bool good = context != nullptr && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1;
  std::vector<unsigned char> buffer(std::size_t{1} << 20);
  for (ssize_t got; good && (got = ::read(fd, buffer.data(), buffer.size())) != 0;) {
    if (got < 0) {
      good = errno == EINTR;
      continue;
    }
    good = EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(got)) == 1;
  }
  good = good && EVP_DigestFinal_ex(context, digest.data(), nullptr) == 1;
  EVP_MD_CTX_free(context);
  ::close(fd);
  return good;
}

// An flock on a lock file, held while it lives. The file is made when missing.
class EntryLock {
 public:
  EntryLock(const std::string& path, int operation) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
    while (::flock(fd_, operation) != 0) {
      if (errno == EINTR) continue;
      held_ = false;
      return;
    }
    held_ = true;
  }
  ~EntryLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  EntryLock(const EntryLock&) = delete;
  EntryLock& operator=(const EntryLock&) = delete;

  bool Held() const { return held_; }
  bool Exclusive() {
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // Marks the entry used now (the lock file's modification time), to the nanosecond of
  // the clock rather than the file system's coarser tick, so that entries used one after
  // the other are told apart.
  void Touch() const {
    timespec now[2];
    ::clock_gettime(CLOCK_REALTIME, &now[0]);
    now[1] = now[0];
    ::futimens(fd_, now);
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// What the record of an entry says.
struct Meta {
  std::string url;
  std::int64_t fetched = 0;
  std::int64_t fresh_until = 0;
  std::optional<std::int64_t> next_update;
  std::optional<std::string> etag;
  std::optional<std::string> last_modified;
  // The SHA-256 of the data file, in hex: an issuer's (a CRL's index records its own).
  std::string digest;
  // The data file as it was written: inode, size and status change time (nanoseconds),
  // which no write, rename or change of times leaves as they were.
  std::string written;
};

bool ToNumber(const std::string& text, std::int64_t& value) {
  if (text.empty() || text.find_first_not_of("-0123456789") != std::string::npos) return false;
  try {
    value = std::stoll(text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The record's text: its lines, then "check" and the SHA-256 of those lines, so that a
// record changed by anything but this writer is refused.
bool ReadMeta(const std::string& path, Meta& meta) {
  std::ifstream file(path, std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t check = all.rfind("check ");
  if (check == std::string::npos || (check != 0 && all[check - 1] != '\n')) return false;
  const std::string body = all.substr(0, check);
  if (all.substr(check) !=
      "check " + DigestHex(std::vector<unsigned char>(body.begin(), body.end())) + "\n") {
    return false;
  }
  std::istringstream in(body);
  std::string line;
  if (!std::getline(in, line) || line != kMetaHeader) return false;
  bool url = false;
  bool fetched = false;
  bool fresh = false;
  while (std::getline(in, line)) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::string key = line.substr(0, space);
    const std::string value = line.substr(space + 1);
    std::int64_t number = 0;
    if (key == "url") {
      meta.url = value;
      url = true;
    } else if (key == "fetched" && ToNumber(value, number)) {
      meta.fetched = number;
      fetched = true;
    } else if (key == "fresh-until" && ToNumber(value, number)) {
      meta.fresh_until = number;
      fresh = true;
    } else if (key == "next-update" && ToNumber(value, number)) {
      meta.next_update = number;
    } else if (key == "etag") {
      meta.etag = value;
    } else if (key == "last-modified") {
      meta.last_modified = value;
    } else if (key == "digest") {
      meta.digest = value;
    } else if (key == "written") {
      meta.written = value;
    } else {
      return false;
    }
  }
  return url && fetched && fresh;
}

void WriteMeta(const std::string& path, const Meta& meta) {
  std::ostringstream text;
  text << kMetaHeader << '\n'
       << "url " << meta.url << '\n'
       << "fetched " << meta.fetched << '\n'
       << "fresh-until " << meta.fresh_until << '\n';
  if (meta.next_update) text << "next-update " << *meta.next_update << '\n';
  if (meta.etag) text << "etag " << *meta.etag << '\n';
  if (meta.last_modified) text << "last-modified " << *meta.last_modified << '\n';
  if (!meta.digest.empty()) text << "digest " << meta.digest << '\n';
  if (!meta.written.empty()) text << "written " << meta.written << '\n';
  const std::string body = text.str();
  fileio::AtomicOutput out(path);
  out.Write(body);
  out.Write("check " + DigestHex(std::vector<unsigned char>(body.begin(), body.end())) + "\n");
  out.Commit();
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  fileio::AtomicOutput out(path);
  out.Write(bytes.data(), bytes.size());
  out.Commit();
}

// A value fit for the record's one line: no line break or control character (the fetcher
// drops such validators already).
std::optional<std::string> OneLine(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  for (const char c : *value) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  }
  return value;
}

void Remove(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) ::unlink(path.c_str());
}

std::int64_t Now() { return static_cast<std::int64_t>(std::time(nullptr)); }

// The file at path as Meta::written records it; "" when it cannot be told.
std::string WrittenState(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return "";
  return std::to_string(status.st_ino) + " " + std::to_string(status.st_size) + " " +
         std::to_string(static_cast<std::int64_t>(status.st_ctim.tv_sec) * 1000000000 +
                        status.st_ctim.tv_nsec);
}

// The kinds of entry, the folder of each and the suffix of its data file.
constexpr const char* kKinds[] = {"crl", "issuer", "ocsp"};
std::string FolderOf(const std::string& kind) {
  return kind == "crl" ? "/crls" : kind == "issuer" ? "/issuers" : "/ocsp";
}
std::string DataSuffix(const std::string& kind) {
  return kind == "crl" ? ".crl" : kind == "issuer" ? ".pem" : ".der";
}

std::uint64_t SizeOf(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
}

// When the file at path was last modified, in nanoseconds since 1970 (0 when it cannot be
// told): entries used within one second are still told apart.
std::int64_t ModifiedAt(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

// Why dir cannot be trusted as the cache, or "".
std::string UnsafeBecause(const std::string& dir) {
  struct stat status {};
  if (::stat(dir.c_str(), &status) != 0) return std::strerror(errno);
  if (!S_ISDIR(status.st_mode)) return _("it is not a directory");
  if (status.st_uid != ::geteuid()) return _("it belongs to another user");
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) return _("others may write to it");
  return "";
}

[[noreturn]] void Refuse(const std::string& dir, const std::string& why) {
  InputError(Format(_("the cache directory %s is refused: %s (the cache is trusted as ~/.ssh is: "
                      "it must be yours, and no one else may write to it; mode 0700)"),
                    {DisplayName(dir), why}));
}

// Makes dir and its missing parents, dir itself with mode 0700.
void MakeDirectory(const std::string& dir) {
  std::error_code error;
  const std::filesystem::path path(dir);
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), error);
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    InputError(Format(_("%s: cannot make the cache directory: %s"),
                      {DisplayName(dir), std::strerror(errno)}));
  }
}

}  // namespace

struct FetchCache::Paths {
  std::string key;
  std::string data;  // the CRL's DER, or the issuers' PEM
  std::string index;
  std::string meta;
  std::string lock;
  std::vector<std::string> Files() const {
    return index.empty() ? std::vector<std::string>{data, meta}
                         : std::vector<std::string>{data, index, meta};
  }
};

std::string FetchCache::DefaultDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  if (xdg != nullptr && *xdg == '/') return std::string(xdg) + "/ostrel";
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return std::string(home) + "/.cache/ostrel";
  return "";
}

FetchCache::FetchCache(std::string dir, CacheLimits limits, bool create)
    : dir_(std::move(dir)), limits_(limits) {
  struct stat status {};
  if (::stat(dir_.c_str(), &status) != 0) {
    if (errno != ENOENT) Refuse(dir_, std::strerror(errno));
    if (!create) return;
    MakeDirectory(dir_);
  }
  if (const std::string why = UnsafeBecause(dir_); !why.empty()) Refuse(dir_, why);
  for (const char* kind : kKinds) {
    const std::string path = dir_ + FolderOf(kind);
    if (::stat(path.c_str(), &status) != 0) {
      if (!create) continue;
      MakeDirectory(path);
    }
    if (const std::string why = UnsafeBecause(path); !why.empty()) Refuse(path, why);
  }
  exists_ = true;
}

FetchCache::Paths FetchCache::PathsOf(const std::string& kind, const std::string& url) const {
  Paths paths;
  paths.key = KeyOf(url);
  const std::string base = dir_ + FolderOf(kind) + "/" + paths.key;
  paths.data = base + DataSuffix(kind);
  if (kind == "crl") paths.index = base + ".idx";
  paths.meta = base + ".meta";
  paths.lock = base + ".lock";
  return paths;
}

std::int64_t FetchCache::FreshUntil(const fetch::ResponseHeaders& headers, std::int64_t now,
                                    std::optional<std::int64_t> next_update) {
  constexpr std::int64_t kForever = std::int64_t{1} << 62;
  std::int64_t until = kForever;
  const fetch::CacheControl& control = headers.cache_control;
  if (control.no_cache) {
    until = now;
  } else if (control.max_age) {
    until = now + std::max<std::int64_t>(0, *control.max_age);
  } else if (headers.expires) {
    // An Expires that is no date has passed already (RFC 9111 5.3).
    const std::int64_t date = headers.date && headers.date->time ? *headers.date->time : now;
    until = headers.expires->time ? now + std::max<std::int64_t>(0, *headers.expires->time - date)
                                  : now;
  }
  if (next_update) until = std::min(until, *next_update);
  return until;
}

template <typename Check>
CachedEntry FetchCache::Find(const std::string& kind, const std::string& url, Check check) {
  CachedEntry entry;
  if (!exists_) return entry;
  const Paths paths = PathsOf(kind, url);
  if (::access(paths.meta.c_str(), F_OK) != 0) return entry;
  EntryLock lock(paths.lock, LOCK_SH);
  if (!lock.Held()) return entry;
  Meta meta;
  if (!ReadMeta(paths.meta, meta) || meta.url != url || !check(paths, meta, entry)) {
    if (lock.Exclusive()) Remove(paths.Files());
    return CachedEntry();
  }
  lock.Touch();
  entry.found = true;
  // Fresh as the server's answer allowed (an OCSP answer: until its next update), within
  // the longest the cache may wait now.
  entry.fresh = Now() < std::min(meta.fresh_until, meta.fetched + limits_.max_age);
  entry.etag = meta.etag;
  entry.last_modified = meta.last_modified;
  return entry;
}

CachedEntry FetchCache::FindCrl(const std::string& url) {
  return Find("crl", url, [](const Paths& paths, const Meta& meta, CachedEntry& entry) {
    try {
      entry.index = std::make_shared<crlindex::CrlIndexFile>(paths.index);
    } catch (const OstrelException&) {
      return false;
    }
    // The CRL file is the one the index was made of: untouched since it was written (the
    // index records its digest), or else of that digest still.
    std::array<unsigned char, 32> digest{};
    return (!meta.written.empty() && WrittenState(paths.data) == meta.written) ||
           (FileDigest(paths.data, digest) && digest == entry.index->Info().crl_sha256);
  });
}

CachedEntry FetchCache::FindIssuer(const std::string& url) {
  return Find("issuer", url, [](const Paths& paths, const Meta& meta, CachedEntry& entry) {
    std::ifstream in(paths.data, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                           std::istreambuf_iterator<char>());
    // The certificates kept, byte for byte.
    if (meta.digest != DigestHex(bytes)) return false;
    try {
      entry.certs = DecodeCertificates(bytes);
    } catch (const OstrelException&) {
      return false;
    }
    return true;
  });
}

void FetchCache::KeepCrl(const std::string& url, const OpenSslCrl& crl, X509* signer,
                         const fetch::ResponseHeaders& headers, std::int64_t fetched) {
  if (!exists_ || headers.cache_control.no_store) return;
  const Paths paths = PathsOf("crl", url);
  Meta meta;
  meta.url = url;
  meta.fetched = fetched;
  meta.etag = OneLine(headers.etag);
  if (headers.last_modified) meta.last_modified = OneLine(headers.last_modified->text);
  if (crl.HasNextUpdate()) {
    meta.next_update = static_cast<std::int64_t>(crl.GetNextUpdate().GetDate());
  }
  meta.fresh_until = FreshUntil(headers, fetched, meta.next_update);
  // The index is made before the lock is taken: a large CRL's entries take a while.
  unsigned char* der = nullptr;
  const int size = i2d_X509(signer, &der);
  if (size <= 0) throw std::runtime_error("the CRL's signer cannot be encoded");
  const OpenSslCert signer_cert(std::vector<unsigned char>(der, der + size));
  OPENSSL_free(der);
  std::vector<CrlSection> sections = LoadIndexSections(crl);
  {
    EntryLock lock(paths.lock, LOCK_EX);
    if (!lock.Held()) return;
    try {
      WriteBytes(paths.data, crl.GetEncoded());
      meta.written = WrittenState(paths.data);
      WriteIndexSections(paths.index, crl, signer_cert, sections);
      WriteMeta(paths.meta, meta);
    } catch (...) {
      Remove(paths.Files());  // never half an entry
      throw;
    }
    lock.Touch();
  }
  Evict(paths.key);
}

void FetchCache::KeepIssuer(const std::string& url, X509* issuer,
                            const fetch::ResponseHeaders& headers, std::int64_t fetched) {
  if (!exists_ || headers.cache_control.no_store) return;
  const Paths paths = PathsOf("issuer", url);
  Meta meta;
  meta.url = url;
  meta.fetched = fetched;
  meta.etag = OneLine(headers.etag);
  if (headers.last_modified) meta.last_modified = OneLine(headers.last_modified->text);
  meta.fresh_until = FreshUntil(headers, fetched, std::nullopt);
  {
    EntryLock lock(paths.lock, LOCK_EX);
    if (!lock.Held()) return;
    // The certificates kept for the URL (those that issued what named it), this one added.
    std::vector<std::string> pems;
    Meta old;
    if (ReadMeta(paths.meta, old) && old.url == url) {
      std::ifstream in(paths.data, std::ios::binary);
      const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                             std::istreambuf_iterator<char>());
      try {
        for (const OpenSslCert& cert : old.digest == DigestHex(bytes)
                                           ? DecodeCertificates(bytes)
                                           : std::vector<OpenSslCert>()) {
          if (X509_cmp(cert.Native(), issuer) != 0) pems.push_back(cert.GetEncodedText());
        }
      } catch (const OstrelException&) {
        pems.clear();
      }
    }
    unsigned char* der = nullptr;
    const int size = i2d_X509(issuer, &der);
    if (size <= 0) throw std::runtime_error("the issuer cannot be encoded");
    pems.push_back(OpenSslCert(std::vector<unsigned char>(der, der + size)).GetEncodedText());
    OPENSSL_free(der);
    std::string text;
    for (const std::string& pem : pems) text += pem;
    const std::vector<unsigned char> bytes(text.begin(), text.end());
    meta.digest = DigestHex(bytes);
    try {
      WriteBytes(paths.data, bytes);
      WriteMeta(paths.meta, meta);
    } catch (...) {
      Remove(paths.Files());
      throw;
    }
    lock.Touch();
  }
  Evict(paths.key);
}

void FetchCache::RenewCrl(const std::string& url, const fetch::ResponseHeaders& headers,
                          std::int64_t now) {
  if (!exists_) return;
  const Paths paths = PathsOf("crl", url);
  EntryLock lock(paths.lock, LOCK_EX);
  Meta meta;
  if (!lock.Held() || !ReadMeta(paths.meta, meta) || meta.url != url) return;
  if (headers.cache_control.no_store) {
    Remove(paths.Files());
    return;
  }
  meta.fetched = now;
  meta.fresh_until = FreshUntil(headers, now, meta.next_update);
  if (headers.etag) meta.etag = OneLine(headers.etag);
  WriteMeta(paths.meta, meta);
}

void FetchCache::RenewIssuer(const std::string& url, const fetch::ResponseHeaders& headers,
                             std::int64_t now) {
  if (!exists_) return;
  const Paths paths = PathsOf("issuer", url);
  EntryLock lock(paths.lock, LOCK_EX);
  Meta meta;
  if (!lock.Held() || !ReadMeta(paths.meta, meta) || meta.url != url) return;
  if (headers.cache_control.no_store) {
    Remove(paths.Files());
    return;
  }
  meta.fetched = now;
  meta.fresh_until = FreshUntil(headers, now, std::nullopt);
  if (headers.etag) meta.etag = OneLine(headers.etag);
  WriteMeta(paths.meta, meta);
}

CachedEntry FetchCache::FindOcsp(const std::string& key) {
  return Find("ocsp", key, [](const Paths& paths, const Meta& meta, CachedEntry& entry) {
    std::ifstream in(paths.data, std::ios::binary);
    entry.der.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The answer kept, byte for byte.
    return meta.digest == DigestHex(entry.der);
  });
}

void FetchCache::KeepOcsp(const std::string& key, const std::vector<unsigned char>& der,
                          std::int64_t next_update, std::int64_t fetched) {
  if (!exists_) return;
  const Paths paths = PathsOf("ocsp", key);
  Meta meta;
  meta.url = key;
  meta.fetched = fetched;
  meta.next_update = next_update;
  meta.fresh_until = next_update;
  meta.digest = DigestHex(der);
  {
    EntryLock lock(paths.lock, LOCK_EX);
    if (!lock.Held()) return;
    try {
      WriteBytes(paths.data, der);
      WriteMeta(paths.meta, meta);
    } catch (...) {
      Remove(paths.Files());
      throw;
    }
    lock.Touch();
  }
  Evict(paths.key);
}

std::vector<CacheListing> FetchCache::List() {
  std::vector<CacheListing> listed;
  if (!exists_) return listed;
  for (const char* kind : kKinds) {
    const std::string folder = dir_ + FolderOf(kind);
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
      if (file.path().extension() != ".meta") continue;
      Meta meta;
      if (!ReadMeta(file.path().string(), meta)) continue;
      const Paths paths = PathsOf(kind, meta.url);
      if (paths.meta != file.path().string()) continue;  // not the record of its own URL
      EntryLock lock(paths.lock, LOCK_SH);
      CacheListing entry;
      entry.kind = kind;
      entry.url = meta.url;
      entry.fetched = meta.fetched;
      entry.fresh_until = meta.fresh_until;
      entry.used = ModifiedAt(paths.lock) / 1000000000;
      for (const std::string& path : paths.Files()) entry.bytes += SizeOf(path);
      try {
        if (entry.kind == "crl") {
          const crlindex::CrlIndexFile index(paths.index);
          const unsigned char* at = index.Info().issuer.data();
          X509_NAME* name =
              d2i_X509_NAME(nullptr, &at, static_cast<long>(index.Info().issuer.size()));
          if (name != nullptr) entry.subject = NameText(name);
          X509_NAME_free(name);
          entry.readable = name != nullptr;
        } else if (entry.kind == "ocsp") {
          std::ifstream in(paths.data, std::ios::binary);
          const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
          entry.readable = meta.digest == DigestHex(bytes);
        } else {
          std::ifstream in(paths.data, std::ios::binary);
          const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                                 std::istreambuf_iterator<char>());
          for (const OpenSslCert& cert : DecodeCertificates(bytes)) {
            entry.subject += (entry.subject.empty() ? "" : "; ") + cert.GetSubjectText();
          }
          entry.readable = true;
        }
      } catch (const OstrelException&) {
        entry.readable = false;
      }
      listed.push_back(std::move(entry));
    }
  }
  std::sort(listed.begin(), listed.end(), [](const CacheListing& a, const CacheListing& b) {
    return a.url != b.url ? a.url < b.url : a.kind < b.kind;
  });
  return listed;
}

std::size_t FetchCache::Clear() {
  std::size_t removed = 0;
  if (!exists_) return removed;
  for (const char* kind : kKinds) {
    const std::string folder = dir_ + FolderOf(kind);
    std::error_code error;
    std::vector<std::filesystem::path> files;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
      files.push_back(file.path());
    }
    std::map<std::string, std::vector<std::string>> by_key;
    for (const std::filesystem::path& file : files) {
      by_key[file.stem().string()].push_back(file.string());
    }
    for (const auto& [key, paths] : by_key) {
      std::string lock_path = folder;
      lock_path.append("/").append(key).append(".lock");
      EntryLock lock(lock_path, LOCK_EX);
      bool entry = false;
      for (const std::string& path : paths) entry = entry || path != lock_path;
      Remove(paths);
      ::unlink(lock_path.c_str());
      removed += entry ? 1 : 0;
    }
  }
  return removed;
}

void FetchCache::Evict(const std::string& keep) {
  // Every entry, with its size and when it was last used.
  struct Entry {
    Paths paths;
    std::uint64_t bytes = 0;
    std::int64_t used = 0;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  for (const char* kind : kKinds) {
    const std::string folder = dir_ + FolderOf(kind);
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) {
      if (file.path().extension() != ".meta") continue;
      Entry entry;
      entry.paths.key = file.path().stem().string();
      const std::string base = folder + "/" + entry.paths.key;
      entry.paths.data = base + DataSuffix(kind);
      if (std::string(kind) == "crl") entry.paths.index = base + ".idx";
      entry.paths.meta = base + ".meta";
      entry.paths.lock = base + ".lock";
      for (const std::string& path : entry.paths.Files()) entry.bytes += SizeOf(path);
      entry.used = ModifiedAt(entry.paths.lock);
      total += entry.bytes;
      entries.push_back(std::move(entry));
    }
  }
  if (total <= limits_.max_bytes) return;
  // The least recently used first; the entry just kept last.
  std::stable_sort(entries.begin(), entries.end(), [&keep](const Entry& a, const Entry& b) {
    if ((a.paths.key == keep) != (b.paths.key == keep)) return b.paths.key == keep;
    return a.used < b.used;
  });
  for (const Entry& entry : entries) {
    if (total <= limits_.max_bytes) break;
    EntryLock lock(entry.paths.lock, LOCK_EX | LOCK_NB);
    if (!lock.Held()) continue;  // in use: passed over
    Remove(entry.paths.Files());
    total -= std::min(total, entry.bytes);
  }
}

}  // namespace ostrel
