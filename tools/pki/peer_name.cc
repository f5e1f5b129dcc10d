// Peer name matching against subjectAltName entries.

#include "pki/peer_name.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <libpsl.h>
#include <openssl/x509v3.h>

#include <cstring>
#include <memory>

#include "pki/name_syntax.h"

namespace ostrel {
namespace pki {
namespace {

struct GeneralNamesFree {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using GeneralNamesPtr = std::unique_ptr<GENERAL_NAMES, GeneralNamesFree>;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool IsAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string_view View(const ASN1_STRING* s) {
  return {reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
          static_cast<std::size_t>(ASN1_STRING_length(s))};
}

bool ParseIp(const std::string& text, std::vector<unsigned char>& octets) {
  unsigned char buffer[16];
  if (inet_pton(AF_INET, text.c_str(), buffer) == 1) {
    octets.assign(buffer, buffer + 4);
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), buffer) == 1) {
    octets.assign(buffer, buffer + 16);
    return true;
  }
  return false;
}

// A host as A-labels in lower case; false when IDNA 2008 refuses it.
bool ToAscii(const std::string& host, std::string& out) {
  if (IsAscii(host)) {
    out = Lower(host);
    return true;
  }
  char* converted = nullptr;
  if (idn2_to_ascii_8z(host.c_str(), &converted, IDN2_NONTRANSITIONAL) != IDN2_OK) return false;
  out = Lower(converted);
  idn2_free(converted);
  return true;
}

const psl_ctx_t* PublicSuffixList() {
  static const psl_ctx_t* const list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

}  // namespace

bool ParsePeerName(const PeerName& peer, ReferenceId& out) {
  out = ReferenceId();
  out.kind = peer.kind;
  switch (peer.kind) {
    case PeerName::Kind::kNone:
      return true;
    case PeerName::Kind::kIp:
      return ParseIp(peer.value, out.ip);
    case PeerName::Kind::kHost: {
      if (ParseIp(peer.value, out.ip)) {
        out.kind = PeerName::Kind::kIp;
        return true;
      }
      std::string host = peer.value;
      if (!host.empty() && host.back() == '.') host.pop_back();
      return ToAscii(host, out.host) && IsDnsName(out.host, DnsForm::kHost);
    }
    case PeerName::Kind::kEmail: {
      const std::size_t at = peer.value.rfind('@');
      if (at == std::string::npos) return false;
      out.local = peer.value.substr(0, at);
      if (!ToAscii(peer.value.substr(at + 1), out.domain)) return false;
      return IsMailbox(out.local + "@" + out.domain);
    }
  }
  return false;
}

bool IsIcannPublicSuffix(const std::string& domain) {
  const psl_ctx_t* list = PublicSuffixList();
  return list == nullptr || psl_is_public_suffix2(list, domain.c_str(), PSL_TYPE_ICANN) != 0;
}

bool DnsNameMatchesHost(std::string_view entry, std::string_view host, bool& over_public_suffix) {
  over_public_suffix = false;
  if (!IsAscii(entry) || entry.find('\0') != std::string_view::npos) return false;
  if (entry.size() > 2 && entry.substr(0, 2) == "*.") {
    const std::string_view rest = entry.substr(2);
    const std::size_t dot = host.find('.');
    if (dot == 0 || dot == std::string_view::npos) return false;
    if (rest.find('*') != std::string_view::npos) return false;
    if (!EqualIgnoringCase(rest, host.substr(dot + 1))) return false;
    if (IsIcannPublicSuffix(Lower(rest))) {
      over_public_suffix = true;
      return false;
    }
    return true;
  }
  if (entry.find('*') != std::string_view::npos) return false;
  return EqualIgnoringCase(entry, host);
}

Problem MatchPeerName(const X509* leaf, const PeerName& peer) {
  Problem problem;
  problem.depth = 0;
  if (peer.kind == PeerName::Kind::kNone) return problem;
  ReferenceId id;
  if (!ParsePeerName(peer, id)) {
    problem.code = ProblemCode::kPeerNameMalformed;
    problem.detail = peer.value;
    return problem;
  }
  const GeneralNamesPtr names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)));
  std::string wildcard_over_suffix;
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (id.kind == PeerName::Kind::kHost && name->type == GEN_DNS) {
      bool over_suffix = false;
      const std::string_view entry = View(name->d.dNSName);
      if (DnsNameMatchesHost(entry, id.host, over_suffix)) return problem;
      if (over_suffix) wildcard_over_suffix = std::string(entry);
    } else if (id.kind == PeerName::Kind::kIp && name->type == GEN_IPADD) {
      const std::string_view octets = View(name->d.iPAddress);
      if (octets.size() == id.ip.size() &&
          std::memcmp(octets.data(), id.ip.data(), octets.size()) == 0) {
        return problem;
      }
    } else if (id.kind == PeerName::Kind::kEmail && name->type == GEN_EMAIL) {
      const std::string_view entry = View(name->d.rfc822Name);
      const std::size_t at = entry.rfind('@');
      if (at != std::string_view::npos && entry.substr(0, at) == id.local &&
          EqualIgnoringCase(entry.substr(at + 1), id.domain)) {
        return problem;
      }
    }
  }
  if (!wildcard_over_suffix.empty()) {
    problem.code = ProblemCode::kWildcardOverPublicSuffix;
    problem.detail = wildcard_over_suffix;
  } else {
    problem.code = ProblemCode::kPeerNameMismatch;
    problem.detail = peer.value;
  }
  return problem;
}

}  // namespace pki
}  // namespace ostrel
