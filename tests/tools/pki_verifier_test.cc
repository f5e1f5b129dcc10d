// Path validation and revocation checking: one case per rule of RFC 5280 6.3 that the
// verifier applies, each failing when the rule is taken out, on certificates and CRLs
// built in-process.

#include "pki/path_verifier.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "OstrelSDK/Common/Progress.h"
#include "pki/crl_trust.h"
#include "pki_test_builder.h"

namespace {

using ostrel::OpenSslCert;
using ostrel::OpenSslCrl;
using ostrel::pki::CrlInput;
using ostrel::pki::PathVerifier;
using ostrel::pki::Result;
using ostrel::pki::Revocation;
using ostrel::pki::Verdict;
using ostrel::pki::VerifyParams;
using pki_test::Authority;
using pki_test::CaSpec;
using pki_test::CertSpec;
using pki_test::CrlSpec;
using pki_test::Days;
using pki_test::EntrySpec;
using pki_test::Issue;
using pki_test::Reason;

constexpr int kKeyCompromise = 1;
constexpr int kCaCompromise = 2;
constexpr int kHold = 6;
constexpr int kRemoveFromCrl = 8;

OpenSslCert Cert(const pki_test::Cert& cert) { return OpenSslCert(pki_test::CertDer(cert)); }
OpenSslCrl Crl(const pki_test::Crl& crl) { return OpenSslCrl(pki_test::CrlDer(crl)); }

// A root, an intermediate "CN=Sub CA" under it and the root's empty CRL, made once.
struct World {
  Authority root = pki_test::SelfSigned("CN=Root,O=Test");
  Authority sub = Issue(root, CaSpec("CN=Sub CA,O=Test", "02"));
  pki_test::Crl root_crl = pki_test::MakeCrl(CrlSpec(), root.cert.get(), root.key);
};

const World& TheWorld() {
  static const World world;
  return world;
}

// What one case verifies: anchors, intermediates, CRLs and the certificate.
struct Scenario {
  std::vector<pki_test::Cert> anchors;
  std::vector<pki_test::Cert> untrusted;
  std::vector<std::pair<std::string, pki_test::Crl>> crls;
  pki_test::Cert target;
  bool check_revocation = true;
};

// The usual scenario: root as anchor, Sub CA as intermediate, the root's CRL, and the
// given CRLs.
Scenario UnderSub(const pki_test::Cert& target,
                  std::vector<std::pair<std::string, pki_test::Crl>> crls) {
  const World& w = TheWorld();
  Scenario s;
  s.anchors = {w.root.cert};
  s.untrusted = {w.sub.cert};
  s.crls = {{"root.crl", w.root_crl}};
  for (auto& crl : crls) s.crls.push_back(std::move(crl));
  s.target = target;
  return s;
}

pki_test::Cert Leaf(const Authority& issuer, const std::string& serial,
                    const std::function<void(CertSpec&)>& change = nullptr) {
  CertSpec spec;
  spec.subject = "CN=Leaf " + serial + ",O=Test";
  spec.serial = serial;
  if (change) change(spec);
  return Issue(issuer, spec).cert;
}

pki_test::Crl SubCrl(const std::function<void(CrlSpec&)>& change = nullptr) {
  CrlSpec spec;
  if (change) change(spec);
  return pki_test::MakeCrl(spec, TheWorld().sub.cert.get(), TheWorld().sub.key);
}

Result VerifyScenario(const Scenario& s, ostrel::pki::VerifyParams extra = {}) {
  VerifyParams params = std::move(extra);
  for (const auto& cert : s.anchors) params.anchors.push_back(Cert(cert));
  for (const auto& cert : s.untrusted) params.untrusted.push_back(Cert(cert));
  for (const auto& [label, crl] : s.crls) params.crls.push_back(CrlInput{label, Crl(crl)});
  params.time = std::time(nullptr);
  params.check_revocation = s.check_revocation;
  PathVerifier verifier(std::move(params));
  return verifier.Verify(Cert(s.target));
}


// A certificate of "CN=CRL Issuer,O=Test" that may sign CRLs, issued by issuer.
Authority CrlIssuer(const Authority& issuer, const std::function<void(CertSpec&)>& change = nullptr) {
  CertSpec spec = CaSpec("CN=CRL Issuer,O=Test", "60");
  spec.ca = false;
  spec.basic_constraints = false;
  spec.key_usage = "critical,cRLSign";
  if (change) change(spec);
  return Issue(issuer, spec);
}

// A leaf of Sub CA whose one distribution point names the CRL issuer.
pki_test::Cert IndirectLeaf(const std::string& serial) {
  return Leaf(TheWorld().sub, serial, [](CertSpec& c) {
    pki_test::PointSpec point;
    point.crl_issuer = {"CN=CRL Issuer,O=Test"};
    c.points.push_back(point);
  });
}

// The leaf under Sub CA, the CRL issuer and its CRL (indirect unless told otherwise).
Scenario Indirect(const pki_test::Cert& leaf, std::vector<EntrySpec> entries,
                  bool indirect = true) {
  const Authority issuer = CrlIssuer(TheWorld().root);
  Scenario s = UnderSub(leaf, {});
  s.untrusted.push_back(issuer.cert);
  CrlSpec spec;
  spec.idp.present = indirect;
  spec.idp.indirect = indirect;
  spec.entries = std::move(entries);
  s.crls.push_back({"indirect.crl", pki_test::MakeCrl(spec, issuer.cert.get(), issuer.key)});
  return s;
}

struct RuleCase {
  const char* name;
  std::function<Scenario()> make;
  Verdict verdict;
  int concerns;        // the path certificate the verdict is about
  const char* reason;  // part of the reason
};

const RuleCase kRuleCases[] = {
    {"ListedLeafIsRevoked",
     [] { return UnderSub(Leaf(TheWorld().sub, "10"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                          c.entries.push_back(pki_test::Entry("10", kKeyCompromise));
                                                        })}}); },
     Verdict::kRevoked, 0, "(keyCompromise)"},
    {"UnlistedLeafIsOk", [] { return UnderSub(Leaf(TheWorld().sub, "11"), {{"sub.crl", SubCrl()}}); },
     Verdict::kOk, 0, "not revoked"},
    {"RevokedIntermediateConcernsIt",
     [] {
       const World& w = TheWorld();
       Scenario s = UnderSub(Leaf(w.sub, "12"), {{"sub.crl", SubCrl()}});
       CrlSpec spec;
       spec.entries.push_back(pki_test::Entry("02", kCaCompromise));
       s.crls[0].second = pki_test::MakeCrl(spec, w.root.cert.get(), w.root.key);
       return s;
     },
     Verdict::kRevoked, 1, "(cACompromise)"},
    {"NoCrlFromTheIssuerIsUnknown", [] { return UnderSub(Leaf(TheWorld().sub, "13"), {}); },
     Verdict::kUnknown, 0, "no CRL from CN=Sub CA,O=Test"},
    // The CRL of another issuer name, though signed with the right key, does not answer.
    {"CrlOfAnotherNameIsNotSelected",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "14"),
                       {{"other.crl", SubCrl([](CrlSpec& c) {
                           c.issuer = "CN=Other CA,O=Test";
                           c.entries.push_back(pki_test::Entry("14", kKeyCompromise));
                         })},
                        {"sub.crl", SubCrl()}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"ForgedSignatureIsRefused",
     [] {
       CrlSpec spec;
       return UnderSub(Leaf(TheWorld().sub, "15"),
                       {{"forged.crl", pki_test::MakeCrl(spec, TheWorld().sub.cert.get(),
                                                         pki_test::NewKey())}});
     },
     Verdict::kUnknown, 0, "forged.crl is not trusted: its signature does not verify"},
    {"ForgedListingDoesNotUnrevoke",
     [] {
       CrlSpec forged;
       return UnderSub(Leaf(TheWorld().sub, "16"),
                       {{"forged.crl", pki_test::MakeCrl(forged, TheWorld().sub.cert.get(),
                                                         pki_test::NewKey())},
                        {"sub.crl", SubCrl([](CrlSpec& c) {
                           c.entries.push_back(pki_test::Entry("16", kKeyCompromise));
                         })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"IssuerWithoutCrlSignSignsNoCrl",
     [] {
       const World& w = TheWorld();
       CertSpec ca = CaSpec("CN=No CRL Sign CA,O=Test", "21");
       ca.key_usage = "critical,keyCertSign";
       const Authority no_sign = Issue(w.root, ca);
       Scenario s = UnderSub(Leaf(no_sign, "17"), {});
       s.untrusted = {no_sign.cert};
       s.crls.push_back({"ca.crl", pki_test::MakeCrl(CrlSpec(), no_sign.cert.get(), no_sign.key)});
       return s;
     },
     Verdict::kUnknown, 0, "whose key usage does not allow signing CRLs"},
    {"SeparateCrlSigningCertificate",
     [] {
       const World& w = TheWorld();
       CertSpec signer = CaSpec("CN=Sub CA,O=Test", "22");
       signer.ca = false;
       signer.basic_constraints = false;
       signer.key_usage = "critical,cRLSign";
       const Authority crl_signer = Issue(w.root, signer);
       Scenario s = UnderSub(Leaf(w.sub, "18"), {});
       s.untrusted.push_back(crl_signer.cert);
       CrlSpec spec;
       spec.entries.push_back(pki_test::Entry("18", kKeyCompromise));
       s.crls.push_back({"sub.crl", pki_test::MakeCrl(spec, crl_signer.cert.get(), crl_signer.key)});
       return s;
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"RevokedCrlSigningCertificate",
     [] {
       const World& w = TheWorld();
       CertSpec signer = CaSpec("CN=Sub CA,O=Test", "23");
       signer.ca = false;
       signer.basic_constraints = false;
       signer.key_usage = "critical,cRLSign";
       const Authority crl_signer = Issue(w.root, signer);
       Scenario s = UnderSub(Leaf(w.sub, "19"), {});
       s.untrusted.push_back(crl_signer.cert);
       CrlSpec root_spec;
       root_spec.entries.push_back(pki_test::Entry("23", kKeyCompromise));
       s.crls[0].second = pki_test::MakeCrl(root_spec, w.root.cert.get(), w.root.key);
       s.crls.push_back(
           {"sub.crl", pki_test::MakeCrl(CrlSpec(), crl_signer.cert.get(), crl_signer.key)});
       return s;
     },
     Verdict::kUnknown, 0, "its issuer's certificate CN=Sub CA,O=Test is REVOKED"},
    {"CrlSignerUnderAnotherAnchor",
     [] {
       const World& w = TheWorld();
       const Authority other_root = pki_test::SelfSigned("CN=Other Root,O=Test");
       CertSpec signer = CaSpec("CN=Sub CA,O=Test", "24");
       signer.key_usage = "critical,cRLSign";
       const Authority crl_signer = Issue(other_root, signer);
       Scenario s = UnderSub(Leaf(w.sub, "1A"), {});
       s.anchors.push_back(other_root.cert);
       s.untrusted.push_back(crl_signer.cert);
       s.crls.push_back({"other-root.crl",
                         pki_test::MakeCrl(CrlSpec(), other_root.cert.get(), other_root.key)});
       s.crls.push_back(
           {"sub.crl", pki_test::MakeCrl(CrlSpec(), crl_signer.cert.get(), crl_signer.key)});
       return s;
     },
     Verdict::kUnknown, 0, "validates to another trust anchor"},
    {"ThisUpdateInTheFuture",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "1B"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) { c.this_update = Days(2); })}});
     },
     Verdict::kUnknown, 0, "is not yet valid (this update "},
    {"NextUpdatePassed",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "1C"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.this_update = Days(-20);
                                                        c.next_update = Days(-10);
                                                      })}});
     },
     Verdict::kUnknown, 0, "is out of date (next update "},
    {"OutOfDateCrlStillTellsARevocation",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "1D"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.this_update = Days(-20);
                                                        c.next_update = Days(-10);
                                                        c.entries.push_back(pki_test::Entry("1D", kKeyCompromise, Days(-30)));
                                                      })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"OutOfDateCrlDoesNotTellAHold",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "1E"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.this_update = Days(-20);
                                                        c.next_update = Days(-10);
                                                        c.entries.push_back(pki_test::Entry("1E", kHold, Days(-30)));
                                                      })}});
     },
     Verdict::kUnknown, 0, "is out of date"},
    {"NoNextUpdateIsCurrent",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "1F"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) { c.next_update = 0; })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"OnlyUserCertsDoesNotCoverACa",
     [] {
       const World& w = TheWorld();
       Scenario s = UnderSub(w.sub.cert, {});
       CrlSpec spec;
       spec.idp.present = true;
       spec.idp.only_user = true;
       s.crls[0].second = pki_test::MakeCrl(spec, w.root.cert.get(), w.root.key);
       return s;
     },
     Verdict::kUnknown, 0, "it covers only end-entity certificates"},
    {"OnlyUserCertsCoversALeaf",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "20"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.only_user = true;
                                                      })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"OnlyCaCertsDoesNotCoverALeaf",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "21"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.only_ca = true;
                                                      })}});
     },
     Verdict::kUnknown, 0, "it covers only CA certificates"},
    {"OnlyCaCertsCoversACa",
     [] {
       const World& w = TheWorld();
       Scenario s = UnderSub(w.sub.cert, {});
       CrlSpec spec;
       spec.idp.present = true;
       spec.idp.only_ca = true;
       s.crls[0].second = pki_test::MakeCrl(spec, w.root.cert.get(), w.root.key);
       return s;
     },
     Verdict::kOk, 0, "not revoked"},
    {"OnlyAttributeCertsCoversNoCertificate",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "22"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.only_attribute = true;
                                                      })}});
     },
     Verdict::kUnknown, 0, "it covers only attribute certificates"},
    {"SomeReasonsLeaveTheOthersUncovered",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "23"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.reasons = Reason(1) | Reason(2);
                                                      })}});
     },
     Verdict::kUnknown, 0, "leave reasons uncovered: affiliationChanged, superseded"},
    {"TwoCrlsCoverAllReasons",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "24"),
                       {{"compromise.crl", SubCrl([](CrlSpec& c) {
                           c.idp.present = true;
                           c.idp.reasons = Reason(1) | Reason(2);
                         })},
                        {"other.crl", SubCrl([](CrlSpec& c) {
                           c.idp.present = true;
                           c.idp.reasons = 0x1FE & ~(Reason(1) | Reason(2));
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"RevokedOnACrlOfSomeReasons",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "25"), {{"compromise.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.reasons = Reason(1) | Reason(2);
                                                        c.entries.push_back(pki_test::Entry("25", kKeyCompromise));
                                                      })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"DistributionPointNameMatches",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "26",
                            [](CertSpec& c) { c.points.push_back(pki_test::FullPoint("CN=Point 1,O=Test")); }),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.idp.present = true;
                           c.idp.full = {"CN=Point 1,O=Test"};
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"DistributionPointNameDiffers",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "27",
                            [](CertSpec& c) { c.points.push_back(pki_test::FullPoint("CN=Point 1,O=Test")); }),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.idp.present = true;
                           c.idp.full = {"CN=Point 2,O=Test"};
                         })}});
     },
     Verdict::kUnknown, 0, "its distribution point is not one the certificate names"},
    {"RelativeDistributionPointMatchesFullName",
     [] {
       return UnderSub(
           Leaf(TheWorld().sub, "28", [](CertSpec& c) { c.points.push_back(pki_test::RelativePoint("OU=Point 3")); }),
           {{"sub.crl", SubCrl([](CrlSpec& c) {
              c.idp.present = true;
              c.idp.full = {"OU=Point 3,CN=Sub CA,O=Test"};
            })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"RelativeNamesOnBothSides",
     [] {
       return UnderSub(
           Leaf(TheWorld().sub, "29", [](CertSpec& c) { c.points.push_back(pki_test::RelativePoint("OU=Point 4")); }),
           {{"sub.crl", SubCrl([](CrlSpec& c) {
              c.idp.present = true;
              c.idp.relative = "OU=Point 5";
            })}});
     },
     Verdict::kUnknown, 0, "its distribution point is not one the certificate names"},
    {"PointNameWithoutCertificatePoints",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "2A"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.idp.present = true;
                                                        c.idp.full = {"CN=Point 1,O=Test"};
                                                      })}});
     },
     Verdict::kUnknown, 0, "its distribution point is not one the certificate names"},
    {"UnknownCriticalCrlExtension",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "2B"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.raw.push_back({"1.3.6.1.4.1.99999.1",
                                                                         true, std::string("\x05\x00", 2)});
                                                      })}});
     },
     Verdict::kUnknown, 0, "critical extension this tool does not process (1.3.6.1.4.1.99999.1)"},
    {"UnknownNonCriticalCrlExtension",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "2C"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.raw.push_back({"1.3.6.1.4.1.99999.1",
                                                                         false, std::string("\x05\x00", 2)});
                                                      })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"UnknownCriticalEntryExtension",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "2D"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        pki_test::EntrySpec odd = pki_test::Entry("99", kKeyCompromise);
                                                        odd.unknown_critical = true;
                                                        c.entries.push_back(odd);
                                                      })}});
     },
     Verdict::kUnknown, 0, "an entry has a critical extension this tool does not process"},
    {"DeltaRevokes",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "30"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) { c.number = 10; })},
                        {"sub-delta.crl", SubCrl([](CrlSpec& c) {
                           c.number = 11;
                           c.delta_base = 10;
                           c.entries.push_back(pki_test::Entry("30", kKeyCompromise));
                         })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"DeltaRemoveFromCrlLiftsAHold",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "31"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.number = 10;
                           c.entries.push_back(pki_test::Entry("31", kHold));
                         })},
                        {"sub-delta.crl", SubCrl([](CrlSpec& c) {
                           c.number = 11;
                           c.delta_base = 9;
                           c.entries.push_back(pki_test::Entry("31", kRemoveFromCrl));
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"DeltaRemoveFromCrlDoesNotLiftARevocation",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "32"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.number = 10;
                           c.entries.push_back(pki_test::Entry("32", kKeyCompromise));
                         })},
                        {"sub-delta.crl", SubCrl([](CrlSpec& c) {
                           c.number = 11;
                           c.delta_base = 10;
                           c.entries.push_back(pki_test::Entry("32", kRemoveFromCrl));
                         })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"DeltaAloneDeterminesNothing",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "33"), {{"sub-delta.crl", SubCrl([](CrlSpec& c) {
                                                        c.number = 11;
                                                        c.delta_base = 10;
                                                      })}});
     },
     Verdict::kUnknown, 0, "the delta CRL sub-delta.crl serves only over a complete CRL"},
    {"DeltaOverANewerBaseIsNotApplied",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "34"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) { c.number = 10; })},
                        {"sub-delta.crl", SubCrl([](CrlSpec& c) {
                           c.number = 13;
                           c.delta_base = 12;
                           c.entries.push_back(pki_test::Entry("34", kKeyCompromise));
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"DeltaOfAnotherScopeIsNotApplied",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "35"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) { c.number = 10; })},
                        {"sub-delta.crl", SubCrl([](CrlSpec& c) {
                           c.number = 11;
                           c.delta_base = 10;
                           c.idp.present = true;
                           c.idp.only_user = true;
                           c.entries.push_back(pki_test::Entry("35", kKeyCompromise));
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"ForgedDeltaIsNotApplied",
     [] {
       CrlSpec forged;
       forged.number = 11;
       forged.delta_base = 10;
       forged.entries.push_back(pki_test::Entry("31", kRemoveFromCrl));
       return UnderSub(Leaf(TheWorld().sub, "31"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.number = 10;
                           c.entries.push_back(pki_test::Entry("31", kHold));
                         })},
                        {"forged-delta.crl", pki_test::MakeCrl(forged, TheWorld().sub.cert.get(),
                                                               pki_test::NewKey())}});
     },
     Verdict::kRevoked, 0, "certificateHold"},
    {"NegativeSerialIsListed",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "-01"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.entries.push_back(pki_test::Entry("-01", kKeyCompromise));
                                                      })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"NegativeSerialIsNotItsMagnitudeByte",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "FF"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                        c.entries.push_back(pki_test::Entry("-01", kKeyCompromise));
                                                      })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"LongSerialDiffersInTheLastByte",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "7F0102030405060708090A0B0C0D0E0F10111213"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.entries.push_back(pki_test::Entry("7F0102030405060708090A0B0C0D0E0F10111214", 1));
                         })}});
     },
     Verdict::kOk, 0, "not revoked"},
    {"IndirectCrlThroughCrlIssuer",
     [] {
       return Indirect(IndirectLeaf("50"),
                       {pki_test::IssuerEntry("50", kKeyCompromise, "CN=Sub CA,O=Test")});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"IndirectEntriesBeforeAnyCertificateIssuerAreTheCrlIssuers",
     [] { return Indirect(IndirectLeaf("51"), {pki_test::Entry("51", kKeyCompromise)}); },
     Verdict::kOk, 0, "not revoked"},
    {"IndirectEntryFollowsThePreviousCertificateIssuer",
     [] {
       return Indirect(IndirectLeaf("52"),
                       {pki_test::IssuerEntry("01", kKeyCompromise, "CN=Sub CA,O=Test"),
                        pki_test::Entry("52", kKeyCompromise)});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"IndirectEntryOfTheLatestOtherIssuer",
     [] {
       return Indirect(IndirectLeaf("53"),
                       {pki_test::IssuerEntry("01", kKeyCompromise, "CN=Sub CA,O=Test"),
                        pki_test::IssuerEntry("02", kKeyCompromise, "CN=Other CA,O=Test"),
                        pki_test::Entry("53", kKeyCompromise)});
     },
     Verdict::kOk, 0, "not revoked"},
    {"CrlOfTheCrlIssuerMustBeIndirect",
     [] {
       return Indirect(IndirectLeaf("54"), {}, false);
     },
     Verdict::kUnknown, 0, "no CRL from CN=CRL Issuer,O=Test"},
    {"IssuersOwnCrlDoesNotServeAPointWithCrlIssuer",
     [] {
       Scenario s = Indirect(IndirectLeaf("55"), {}, false);
       s.crls.push_back({"sub.crl", SubCrl()});
       return s;
     },
     Verdict::kUnknown, 0, "no CRL from CN=CRL Issuer,O=Test"},
    {"IndirectCrlOfTheCertificateIssuerItself",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "56"),
                       {{"sub.crl", SubCrl([](CrlSpec& c) {
                           c.idp.present = true;
                           c.idp.indirect = true;
                           c.entries.push_back(
                               pki_test::IssuerEntry("01", kKeyCompromise, "CN=Other CA,O=Test"));
                           c.entries.push_back(
                               pki_test::IssuerEntry("56", kKeyCompromise, "CN=Sub CA,O=Test"));
                         })}});
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    // The CRL issuer's own certificate is covered by the indirect CRL it signs.
    {"CrlIssuerCoveredByItsOwnCrl",
     [] {
       const World& w = TheWorld();
       const Authority issuer = CrlIssuer(w.sub, [](CertSpec& c) {
         pki_test::PointSpec point;
         point.crl_issuer = {"CN=CRL Issuer,O=Test"};
         c.points.push_back(point);
       });
       Scenario s = UnderSub(IndirectLeaf("57"), {});
       s.untrusted.push_back(issuer.cert);
       CrlSpec spec;
       spec.idp.present = true;
       spec.idp.indirect = true;
       s.crls.push_back({"indirect.crl", pki_test::MakeCrl(spec, issuer.cert.get(), issuer.key)});
       return s;
     },
     Verdict::kOk, 0, "not revoked"},
    {"CrlIssuerRevokedOnItsOwnCrl",
     [] {
       const World& w = TheWorld();
       const Authority issuer = CrlIssuer(w.sub, [](CertSpec& c) {
         pki_test::PointSpec point;
         point.crl_issuer = {"CN=CRL Issuer,O=Test"};
         c.points.push_back(point);
       });
       Scenario s = UnderSub(IndirectLeaf("58"), {});
       s.untrusted.push_back(issuer.cert);
       CrlSpec spec;
       spec.idp.present = true;
       spec.idp.indirect = true;
       spec.entries.push_back(pki_test::IssuerEntry("60", kKeyCompromise, "CN=Sub CA,O=Test"));
       s.crls.push_back({"indirect.crl", pki_test::MakeCrl(spec, issuer.cert.get(), issuer.key)});
       return s;
     },
     Verdict::kUnknown, 0, "its issuer's certificate CN=CRL Issuer,O=Test is REVOKED"},
    // Rollover: the leaf and the CRL for it are signed with the CA's new key, certified by
    // its old one; a CRL signed with the old key covers the new key's certificate.
    {"KeyRolloverNewWithOld",
     [] {
       const World& w = TheWorld();
       const Authority old_ca = Issue(w.root, CaSpec("CN=Rollover CA,O=Test", "70"));
       const Authority new_ca = Issue(old_ca, CaSpec("CN=Rollover CA,O=Test", "71"));
       Scenario s;
       s.anchors = {w.root.cert};
       s.untrusted = {old_ca.cert, new_ca.cert};
       s.target = Leaf(new_ca, "72");
       CrlSpec only_ca;
       only_ca.idp.present = true;
       only_ca.idp.only_ca = true;
       s.crls = {{"root.crl", w.root_crl},
                 {"old-key.crl", pki_test::MakeCrl(only_ca, old_ca.cert.get(), old_ca.key)},
                 {"new-key.crl", pki_test::MakeCrl(CrlSpec(), new_ca.cert.get(), new_ca.key)}};
       return s;
     },
     Verdict::kOk, 0, "not revoked"},
    {"KeyRolloverOldCertificateCrlSignedWithTheNewKey",
     [] {
       const World& w = TheWorld();
       const Authority old_ca = Issue(w.root, CaSpec("CN=Rollover CA,O=Test", "73"));
       const Authority new_ca = Issue(old_ca, CaSpec("CN=Rollover CA,O=Test", "74"));
       Scenario s;
       s.anchors = {w.root.cert};
       s.untrusted = {old_ca.cert, new_ca.cert};
       s.target = Leaf(old_ca, "75");
       CrlSpec only_ca;
       only_ca.idp.present = true;
       only_ca.idp.only_ca = true;
       CrlSpec listing;
       listing.entries.push_back(pki_test::Entry("75", kKeyCompromise));
       s.crls = {{"root.crl", w.root_crl},
                 {"old-key.crl", pki_test::MakeCrl(only_ca, old_ca.cert.get(), old_ca.key)},
                 {"new-key.crl", pki_test::MakeCrl(listing, new_ca.cert.get(), new_ca.key)}};
       return s;
     },
     Verdict::kRevoked, 0, "keyCompromise"},
    {"ExpiredLeafIsInvalid",
     [] {
       return UnderSub(Leaf(TheWorld().sub, "40",
                            [](CertSpec& c) {
                              c.not_before = Days(-20);
                              c.not_after = Days(-10);
                            }),
                       {{"sub.crl", SubCrl()}});
     },
     Verdict::kInvalid, 0, "expired on "},
    {"MissingIntermediateIsInvalid",
     [] {
       Scenario s = UnderSub(Leaf(TheWorld().sub, "41"), {{"sub.crl", SubCrl()}});
       s.untrusted.clear();
       return s;
     },
     Verdict::kInvalid, 0, "unable to get local issuer certificate"},
    {"TrustAnchorAlone", [] { return UnderSub(TheWorld().root.cert, {}); }, Verdict::kOk, 0,
     "(a trust anchor)"},
    {"PathOnlyWithoutCrls",
     [] {
       Scenario s = UnderSub(Leaf(TheWorld().sub, "42"), {});
       s.crls.clear();
       s.check_revocation = false;
       return s;
     },
     Verdict::kOk, 0, "revocation not checked"},
};

class RuleTest : public testing::TestWithParam<RuleCase> {};

TEST_P(RuleTest, GivesTheVerdict) {
  const RuleCase& c = GetParam();
  const Result result = VerifyScenario(c.make());
  EXPECT_EQ(ostrel::pki::VerdictName(result.verdict), std::string(ostrel::pki::VerdictName(c.verdict)))
      << result.reason;
  EXPECT_EQ(result.concerns, c.concerns) << result.reason;
  EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
}

INSTANTIATE_TEST_SUITE_P(Table, RuleTest, testing::ValuesIn(kRuleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// DSA keys that inherit their domain parameters from the issuer's key: the path
// validates, and the CRL signed with the inheriting key is checked with them.
TEST(PathVerifier, DsaKeyInheritsItsIssuersParameters) {
  const Authority root = pki_test::SelfSigned("CN=DSA Root,O=Test", "dsa");
  CertSpec ca = CaSpec("CN=DSA Inheriting CA,O=Test", "02");
  ca.omit_key_parameters = true;
  const Authority inheriting = Issue(root, ca, "dsa");
  CertSpec leaf_spec;
  leaf_spec.subject = "CN=DSA Leaf,O=Test";
  leaf_spec.serial = "03";
  leaf_spec.omit_key_parameters = true;
  const Authority leaf = Issue(inheriting, leaf_spec, "dsa");
  ASSERT_EQ(X509_get0_pubkey(leaf.cert.get()), nullptr) << "the key must lack its parameters";

  for (const bool listed : {false, true}) {
    SCOPED_TRACE(listed ? "listed" : "not listed");
    CrlSpec spec;
    if (listed) spec.entries.push_back(pki_test::Entry("03", kKeyCompromise));
    Scenario s;
    s.anchors = {root.cert};
    s.untrusted = {inheriting.cert};
    s.target = leaf.cert;
    s.crls = {{"root.crl", pki_test::MakeCrl(CrlSpec(), root.cert.get(), root.key)},
              {"ca.crl", pki_test::MakeCrl(spec, inheriting.cert.get(), inheriting.key)}};
    const Result result = VerifyScenario(s);
    EXPECT_EQ(result.verdict, listed ? Verdict::kRevoked : Verdict::kOk) << result.reason;
    ASSERT_EQ(result.path.size(), 3u);
    EXPECT_EQ(result.path[1].subject, "CN=DSA Inheriting CA,O=Test");
  }
  // Signed by another key with the same parameters: the inheriting certificate's
  // signature must still be checked.
  const Authority impostor = Issue(root, ca, "dsa");
  Scenario s;
  s.anchors = {root.cert};
  s.untrusted = {impostor.cert};
  s.target = leaf.cert;
  s.check_revocation = false;
  EXPECT_EQ(VerifyScenario(s).verdict, Verdict::kInvalid);
}

// Counts the CRLs whose entries load.
class LoadCounter : public OstrelSDK::Common::Progress {
 public:
  void OnBegin(int /*total*/) override { ++loads; }
  void OnEnd() override {}
  void OnRun(int step) override { last_step = step; }
  void OnError() override {}
  int loads = 0;
  int last_step = -1;
};

TEST(PathVerifier, EachCrlLoadsOnceForEveryCertificate) {
  const World& w = TheWorld();
  CrlSpec spec;
  for (int i = 0; i < 50; ++i) spec.entries.push_back(pki_test::Entry("A" + std::to_string(i), 1));
  spec.entries.push_back(pki_test::Entry("90", kKeyCompromise));
  Scenario s = UnderSub(Leaf(w.sub, "90"), {});
  LoadCounter counter;
  VerifyParams params;
  params.anchors = {Cert(w.root.cert)};
  params.untrusted = {Cert(w.sub.cert)};
  params.crls = {CrlInput{"root.crl", Crl(w.root_crl)},
                 CrlInput{"sub.crl", Crl(pki_test::MakeCrl(spec, w.sub.cert.get(), w.sub.key))},
                 CrlInput{"unused.crl", Crl(SubCrl([](CrlSpec& c) { c.issuer = "CN=Unused,O=Test"; }))}};
  params.time = std::time(nullptr);
  params.progress = &counter;
  PathVerifier verifier(std::move(params));
  EXPECT_EQ(verifier.Verify(Cert(s.target)).verdict, Verdict::kRevoked);
  EXPECT_EQ(counter.loads, 2);
  EXPECT_EQ(counter.last_step, 50);
  for (const char* serial : {"91", "92", "93"}) {
    EXPECT_EQ(verifier.Verify(Cert(Leaf(w.sub, serial))).verdict, Verdict::kOk);
  }
  EXPECT_EQ(counter.loads, 2) << "the CRLs already loaded serve again";
}

TEST(PathVerifier, PathListsEveryCertificateWithTheCrlThatAnswered) {
  const World& w = TheWorld();
  const Result result = VerifyScenario(UnderSub(Leaf(w.sub, "94"), {{"sub.crl", SubCrl([](CrlSpec& c) {
                                                                 c.number = 0x1234;
                                                               })}}));
  ASSERT_EQ(result.verdict, Verdict::kOk) << result.reason;
  ASSERT_EQ(result.path.size(), 3u);
  EXPECT_EQ(result.path[0].subject, "CN=Leaf 94,O=Test");
  EXPECT_EQ(result.path[0].issuer, "CN=Sub CA,O=Test");
  EXPECT_EQ(result.path[0].serial, "94");
  EXPECT_EQ(result.path[0].revocation, Revocation::kGood);
  ASSERT_EQ(result.path[0].crls.size(), 1u);
  EXPECT_EQ(result.path[0].crls[0].file, "sub.crl");
  EXPECT_EQ(result.path[0].crls[0].issuer, "CN=Sub CA,O=Test");
  EXPECT_EQ(result.path[0].crls[0].number, "1234");
  EXPECT_FALSE(result.path[0].crls[0].delta);
  EXPECT_TRUE(result.path[0].crls[0].has_next_update);
  EXPECT_EQ(result.path[1].revocation, Revocation::kGood);
  EXPECT_EQ(result.path[1].crls.at(0).file, "root.crl");
  EXPECT_TRUE(result.path[2].trust_anchor);
  EXPECT_EQ(result.path[2].revocation, Revocation::kNotChecked);
  EXPECT_FALSE(result.path[0].trust_anchor);

  const Result delta = VerifyScenario(UnderSub(
      Leaf(w.sub, "95"), {{"sub.crl", SubCrl([](CrlSpec& c) { c.number = 10; })},
                          {"delta.crl", SubCrl([](CrlSpec& c) {
                             c.number = 11;
                             c.delta_base = 10;
                             c.entries.push_back(pki_test::Entry("95", kKeyCompromise, 86400));
                           })}}));
  ASSERT_EQ(delta.verdict, Verdict::kRevoked);
  EXPECT_EQ(delta.path[0].revocation_date, 86400);
  EXPECT_EQ(delta.path[0].reason_code, kKeyCompromise);
  ASSERT_EQ(delta.path[0].crls.size(), 2u);
  EXPECT_FALSE(delta.path[0].crls[0].delta);
  EXPECT_TRUE(delta.path[0].crls[1].delta);
  EXPECT_EQ(delta.path[0].crls[1].file, "delta.crl");
}

struct TrustCase {
  const char* name;
  // The CRL and the intermediates given with it (the root is the anchor).
  std::function<std::pair<pki_test::Crl, std::vector<pki_test::Cert>>()> make;
  const char* problem;  // "" when trusted
};

const TrustCase kTrustCases[] = {
    {"AnchorsCrl", [] { return std::make_pair(TheWorld().root_crl, std::vector<pki_test::Cert>()); },
     ""},
    {"IntermediatesCrl", [] { return std::make_pair(SubCrl(), std::vector{TheWorld().sub.cert}); },
     ""},
    {"IntermediateNotGiven",
     [] { return std::make_pair(SubCrl(), std::vector<pki_test::Cert>()); },
     "the CRL's issuer CN=Sub CA,O=Test is not a trusted CA"},
    {"Forged",
     [] {
       return std::make_pair(
           pki_test::MakeCrl(CrlSpec(), TheWorld().sub.cert.get(), pki_test::NewKey()),
           std::vector{TheWorld().sub.cert});
     },
     "the CRL's signature does not verify with the key of CN=Sub CA,O=Test"},
    {"NoCrlSign",
     [] {
       CertSpec ca = CaSpec("CN=Sub CA,O=Test", "31");
       ca.key_usage = "critical,keyCertSign";
       const Authority no_sign = Issue(TheWorld().root, ca);
       return std::make_pair(pki_test::MakeCrl(CrlSpec(), no_sign.cert.get(), no_sign.key),
                             std::vector{no_sign.cert});
     },
     "the CRL is signed by CN=Sub CA,O=Test, whose key usage does not allow signing CRLs"},
    {"IntermediateUnderAnotherRoot",
     [] {
       const Authority other_root = pki_test::SelfSigned("CN=Other Root,O=Test");
       const Authority other = Issue(other_root, CaSpec("CN=Sub CA,O=Test", "32"));
       return std::make_pair(pki_test::MakeCrl(CrlSpec(), other.cert.get(), other.key),
                             std::vector{other.cert});
     },
     "is INVALID: unable to get local issuer certificate"},
    {"OutOfDateStillTrusted",
     [] {
       return std::make_pair(SubCrl([](CrlSpec& c) {
                               c.this_update = Days(-20);
                               c.next_update = Days(-10);
                             }),
                             std::vector{TheWorld().sub.cert});
     },
     ""},
};

class CrlTrustTest : public testing::TestWithParam<TrustCase> {};

TEST_P(CrlTrustTest, ChecksIssuerAndSignature) {
  const TrustCase& c = GetParam();
  const auto [crl, certs] = c.make();
  std::vector<OpenSslCert> intermediates;
  for (const auto& cert : certs) intermediates.push_back(Cert(cert));
  const std::string problem = ostrel::pki::CrlTrustProblem(
      Crl(crl), {Cert(TheWorld().root.cert)}, intermediates, std::time(nullptr));
  if (std::string(c.problem).empty()) {
    EXPECT_EQ(problem, "");
  } else {
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CrlTrustTest, testing::ValuesIn(kTrustCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
