// The profile rules and peer name matching on fuzzed input. The first byte picks:
// - a certificate (the rest, DER): the rules run over it as a path of one and of two, in
//   both profiles, with a peer name, purpose and key usage; every problem they find is
//   one of the profile's, with a name and words;
// - a dNSName entry and a host (split at the first NUL): when the host is one that
//   ParsePeerName gives, the match agrees with libcrypto's X509_check_host unless a
//   public suffix decides; a host ParsePeerName accepts comes out in lower case and in
//   the host syntax.

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzz_util.h"
#include "ostrel/rule_text.h"
#include "pki/name_syntax.h"
#include "pki/peer_name.h"
#include "pki/problem.h"
#include "pki/profile_rules.h"

namespace {

using ostrel::pki::PeerName;

struct X509Free {
  void operator()(X509* p) const { X509_free(p); }
};

void Rules(const std::string& der, const PeerName& peer, unsigned key_usage) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  const std::unique_ptr<X509, X509Free> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (!cert) return;
  for (const auto profile : {ostrel::pki::Profile::kRfc5280, ostrel::pki::Profile::kWebPki}) {
    ostrel::pki::RuleOptions options;
    options.profile = profile;
    options.peer = peer;
    options.purpose = "1.3.6.1.5.5.7.3.2";
    options.key_usage = key_usage;
    for (const std::vector<X509*>& path :
         {std::vector<X509*>{cert.get()}, std::vector<X509*>{cert.get(), cert.get()}}) {
      for (const ostrel::pki::Problem& problem : ostrel::pki::CheckPath(path, options)) {
        FUZZ_CHECK(ostrel::pki::RuleName(problem.code) != nullptr);
        FUZZ_CHECK(problem.depth >= 0 && problem.depth < static_cast<int>(path.size()));
        FUZZ_CHECK(!ostrel::RuleProblemText(problem).empty());
      }
    }
  }
}

void Match(const std::string& entry, const std::string& given) {
  ostrel::pki::ReferenceId id;
  if (!ostrel::pki::ParsePeerName({PeerName::Kind::kHost, given}, id)) return;
  if (id.kind != PeerName::Kind::kHost) return;
  for (char c : id.host) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
  FUZZ_CHECK(ostrel::pki::IsDnsName(id.host, ostrel::pki::DnsForm::kHost));
  bool over_suffix = false;
  const bool ours = ostrel::pki::DnsNameMatchesHost(entry, id.host, over_suffix);
  if (over_suffix) return;
  const std::unique_ptr<X509, X509Free> cert(X509_new());
  GENERAL_NAMES* names = GENERAL_NAMES_new();
  GENERAL_NAME* name = GENERAL_NAME_new();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  ASN1_STRING_set(text, entry.data(), static_cast<int>(entry.size()));
  GENERAL_NAME_set0_value(name, GEN_DNS, text);
  sk_GENERAL_NAME_push(names, name);
  X509_add1_ext_i2d(cert.get(), NID_subject_alt_name, names, 0, X509V3_ADD_DEFAULT);
  GENERAL_NAMES_free(names);
  const int theirs = X509_check_host(
      cert.get(), id.host.c_str(), id.host.size(),
      X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS | X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, nullptr);
  FUZZ_CHECK(ours == (theirs == 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t mode = input.Byte();
  if (mode % 2 == 0) {
    const std::uint8_t kind = input.Byte();
    const std::string name = input.Text(64);
    const PeerName peer{static_cast<PeerName::Kind>(kind % 4), name};
    const unsigned key_usage = input.Byte();
    Rules(input.Text(), peer, key_usage);
  } else {
    const std::string rest = input.Text();
    const std::size_t nul = rest.find('\0');
    if (nul == std::string::npos) return 0;
    Match(rest.substr(0, nul), rest.substr(nul + 1));
  }
  return 0;
}
