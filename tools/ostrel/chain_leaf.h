// The leaf of a CERT file of several certificates (a fullchain.pem in any order): the one
// certificate that issues none of the others.

#ifndef OSTREL_TOOLS_OSTREL_CHAIN_LEAF_H_
#define OSTREL_TOOLS_OSTREL_CHAIN_LEAF_H_

#include <cstddef>
#include <vector>

#include "openssl/openssl_cert.h"

namespace ostrel {

struct LeafSearch {
  enum class Outcome {
    kFound,    // leaf is the one
    kNone,     // every certificate issues another (a key-rollover pair issues each other)
    kSeveral,  // candidates issue none of the others (unrelated certificates)
    kGaveUp,   // the budget of signature checks ran out first
  };
  Outcome outcome = Outcome::kFound;
  std::size_t leaf = 0;                 // kFound: its place in the file, from 0
  std::vector<std::size_t> candidates;  // kSeveral: their places, from 0
  int checks = 0;                       // signature checks made
};

// Signature checks FindLeaf makes at most.
constexpr int kLeafSearchBudget = 100;

// The leaf of certs. A certificate issues another when its subject is the other's issuer
// (the DER names compared) and its key verifies the other's signature: the name alone
// does not do, so a certificate that merely carries an issuer's name issues nothing. A
// signature is checked only where the names match, so a file whose leaf comes first and
// whose others each issue the one before costs one check per other certificate; a
// certificate equal to one before it is passed over. A file of one certificate needs no
// check at all.
LeafSearch FindLeaf(const std::vector<OpenSslCert>& certs, int budget = kLeafSearchBudget);

}  // namespace ostrel

#endif  // OSTREL_TOOLS_OSTREL_CHAIN_LEAF_H_
