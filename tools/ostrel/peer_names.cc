// The leaf's names of a peer name's kind, in words and as JSON.

#include "ostrel/peer_names.h"

#include <arpa/inet.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <memory>

#include "openssl/shown_text.h"
#include "ostrel/i18n.h"
#include "pki/peer_name.h"

namespace ostrel {
namespace {

using pki::PeerName;

std::string Text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                     static_cast<std::size_t>(ASN1_STRING_length(s)));
}

// An iPAddress entry as text: dotted IPv4, IPv6 as inet_ntop writes it, hex otherwise.
std::string AddressText(const ASN1_OCTET_STRING* address) {
  const unsigned char* octets = ASN1_STRING_get0_data(address);
  const int length = ASN1_STRING_length(address);
  char text[INET6_ADDRSTRLEN] = {};
  if ((length == 4 && inet_ntop(AF_INET, octets, text, sizeof text) != nullptr) ||
      (length == 16 && inet_ntop(AF_INET6, octets, text, sizeof text) != nullptr)) {
    return text;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string hex;
  for (int i = 0; i < length; ++i) {
    hex += kHex[octets[i] >> 4];
    hex += kHex[octets[i] & 0x0F];
  }
  return hex;
}

// "a, b, c and 3 more": the first kShownPeerNames, escaped.
std::string ListText(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size() && i < kShownPeerNames; ++i) {
    list += (i == 0 ? "" : ", ") + EscapeControls(names[i]);
  }
  if (names.size() > kShownPeerNames) {
    list += Format(_(" and %s more"), {std::to_string(names.size() - kShownPeerNames)});
  }
  return list;
}

Json FirstNames(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (std::size_t i = 0; i < names.size() && i < kShownPeerNames; ++i) list.push_back(names[i]);
  return list;
}

}  // namespace

PeerNames NamesToMatch(const X509* leaf, const PeerName& peer) {
  PeerNames found;
  pki::ReferenceId id;
  found.kind = pki::ParsePeerName(peer, id) ? id.kind : peer.kind;
  const std::unique_ptr<GENERAL_NAMES, decltype(&GENERAL_NAMES_free)> names(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(leaf, NID_subject_alt_name, nullptr, nullptr)),
      &GENERAL_NAMES_free);
  for (int i = 0; names && i < sk_GENERAL_NAME_num(names.get()); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (found.kind == PeerName::Kind::kHost && name->type == GEN_DNS) {
      found.names.push_back(Text(name->d.dNSName));
    } else if (found.kind == PeerName::Kind::kIp && name->type == GEN_IPADD) {
      found.names.push_back(AddressText(name->d.iPAddress));
    } else if (found.kind == PeerName::Kind::kEmail && name->type == GEN_EMAIL) {
      found.names.push_back(Text(name->d.rfc822Name));
    }
  }
  if (found.kind == PeerName::Kind::kEmail) {
    const X509_NAME* subject = X509_get_subject_name(leaf);
    for (int at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, -1); at >= 0;
         at = X509_NAME_get_index_by_NID(subject, NID_pkcs9_emailAddress, at)) {
      found.subject_emails.push_back(
          Text(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at))));
    }
  }
  return found;
}

std::string PeerNamesText(const PeerNames& names) {
  std::string text;
  switch (names.kind) {
    case PeerName::Kind::kHost:
      text = names.names.empty()
                 ? std::string(_("the certificate has no DNS name"))
                 : Format(_("the certificate's DNS names: %s"), {ListText(names.names)});
      break;
    case PeerName::Kind::kIp:
      text = names.names.empty()
                 ? std::string(_("the certificate has no IP address"))
                 : Format(_("the certificate's IP addresses: %s"), {ListText(names.names)});
      break;
    case PeerName::Kind::kEmail:
      text = names.names.empty()
                 ? std::string(_("the certificate has no email address in its subjectAltName"))
                 : Format(_("the certificate's email addresses: %s"), {ListText(names.names)});
      if (!names.subject_emails.empty()) {
        text += "; " + Format(_("its subject's emailAddress, which is not matched: %s"),
                              {ListText(names.subject_emails)});
      }
      break;
    case PeerName::Kind::kNone:
      break;
  }
  return text;
}

void AddPeerNamesJson(const PeerNames& names, Json& problem) {
  problem["names"] = FirstNames(names.names);
  problem["more_names"] =
      names.names.size() > kShownPeerNames ? names.names.size() - kShownPeerNames : 0;
  if (names.kind == PeerName::Kind::kEmail) {
    problem["subject_emails"] = FirstNames(names.subject_emails);
  }
}

}  // namespace ostrel
