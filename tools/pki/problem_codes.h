// The table of the verifier's problem codes: every code is one row, and the enum, the
// codes' names, ranks, severities and named fields (problem.h), and the dispatch of their
// words (tools/ostrel) are made from it. A new code is one row here (and its words, which
// the tool will not link without).
//
// X(code, name, rank, severity, value, limit):
// - code: the enumerator of ProblemCode.
// - name: its stable identifier in JSON ("crl_signature_fails"); scripts read these, so a
//   name never changes. The profile block's names are those of the rule broken.
// - rank: how far the work got before the problem (Rank in problem.h): kPathRank,
//   kProfileRank, kBudgetRank, kRevocationRank, kFetchStage (a CRL that could not be had),
//   or a revocation stage kScopeStage,
//   kHeaderStage, kCurrencyStage, kIssuerStage (plus how far the signer got), kEntriesStage.
// - severity: the Severity enumerator the code is listed by.
// - value, limit: what Problem::value and Problem::limit mean for the code, each a named
//   field of a kind (Count, Version, Depth, Flag, Time, ReasonCode, ReasonMask, KeyUsage,
//   VerdictOf, LibcryptoError, FetchFailureOf), or kNoField when the code leaves it unused.
// Comments are /* */: a line comment would swallow the line after it.

#ifndef OSTREL_TOOLS_PKI_PROBLEM_CODES_H_
#define OSTREL_TOOLS_PKI_PROBLEM_CODES_H_

// ---- Path building and libcrypto's path validation (from 0) ----
#define OSTREL_PKI_PATH_PROBLEM_CODES(X)                                                           \
  X(kNone, "none", 0, kNone, kNoField, kNoField)                                                   \
  /* libcrypto refused the path: value is the X509_V_ERR_* code, detail its text. */               \
  X(kLibcrypto, "libcrypto", kPathRank, kTrust, LibcryptoError("libcrypto_error"), kNoField)       \
  /* The certificate at depth had expired (value: its notAfter) or was not yet valid */            \
  /* (value: its notBefore) at the time of validation. */                                          \
  X(kExpired, "expired", kPathRank, kTime, Time("not_after"), kNoField)                            \
  X(kNotYetValid, "not_yet_valid", kPathRank, kTime, Time("not_before"), kNoField)                 \
  /* A DSA key without its domain parameters, and no issuer given that signed it has */            \
  /* them. */                                                                                      \
  X(kKeyParametersMissing, "key_parameters_missing", kPathRank, kSignature, kNoField, kNoField)    \
  /* The certificate at depth carries two extensions of one type (detail: its name), */            \
  /* which makes libcrypto take it for one that no issuer issued. */                               \
  X(kExtensionRepeated, "extension_repeated", kPathRank, kForm, kNoField, kNoField)                \
  /* The search for a path made value signature checks of its budget of limit and */               \
  /* stopped; with crl set, the budget ran out while that CRL's issuer was checked. */             \
  X(kBudgetExhausted, "budget_exhausted", kBudgetRank, kTrust, Count("checks"), Count("budget"))   \
  /* No path reached a trust anchor. At depth the last certificate the search reached: */          \
  /* no certificate given is its issuer (names[0] the issuer's name, names[1...] the */            \
  /* caIssuers URIs of its authorityInfoAccess, detail its authority key identifier in */          \
  /* hex, "" when it has none); certificates of its issuer's name are given but none */            \
  /* verifies its signature (names[0] the issuer); or it is self-signed and not a trust */         \
  /* anchor (names[0] its name). */                                                                \
  X(kIssuerNotFound, "issuer_not_found", kPathRank, kTrust, kNoField, kNoField)                    \
  X(kIssuerSignatureFails, "issuer_signature_fails", kPathRank, kTrust, Count("issuers_tried"),    \
    kNoField)                                                                                      \
  X(kSelfSignedNotTrusted, "self_signed_not_trusted", kPathRank, kTrust, kNoField, kNoField)       \
  /* The search stopped at the bound on intermediates (value) with issuers of the */               \
  /* certificate at depth left to try. */                                                          \
  X(kDepthExceeded, "depth_exceeded", kBudgetRank, kTrust, Count("max_depth"), kNoField)           \
  /* Refusals of libcrypto's checks on the path (value: the X509_V_ERR_* code, detail */           \
  /* its text): a signature that does not verify, an issuer that is no CA, a path */               \
  /* length constraint broken, a name outside the permitted or inside an excluded */               \
  /* subtree, a name constraint of a form libcrypto cannot check, no acceptable policy, */         \
  /* a malformed policy extension, an issuer whose key usage lacks keyCertSign, a */               \
  /* purpose not allowed, an unhandled critical extension. */                                      \
  X(kSignatureFailure, "signature_failure", kPathRank, kTrust, LibcryptoError("libcrypto_error"),  \
    kNoField)                                                                                      \
  X(kNotCa, "not_a_ca", kPathRank, kConstraint, LibcryptoError("libcrypto_error"), kNoField)       \
  X(kPathLengthExceeded, "path_length_exceeded", kPathRank, kConstraint,                           \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kNameNotPermitted, "name_not_permitted", kPathRank, kConstraint,                               \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kNameExcluded, "name_excluded", kPathRank, kConstraint, LibcryptoError("libcrypto_error"),     \
    kNoField)                                                                                      \
  X(kNameConstraintUnsupported, "name_constraint_unsupported", kPathRank, kConstraint,             \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kNoExplicitPolicy, "no_explicit_policy", kPathRank, kConstraint,                               \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kPolicyExtensionInvalid, "policy_extension_invalid", kPathRank, kConstraint,                   \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kKeyCertSignNotAsserted, "key_cert_sign_not_asserted", kPathRank, kConstraint,                 \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  X(kPurposeRefused, "purpose_refused", kPathRank, kConstraint, LibcryptoError("libcrypto_error"), \
    kNoField)                                                                                      \
  X(kUnhandledCriticalExtension, "unhandled_critical_extension", kPathRank, kConstraint,           \
    LibcryptoError("libcrypto_error"), kNoField)                                                   \
  /* An extension of the certificate at depth is one libcrypto refuses, so that it */              \
  /* cannot use the certificate (detail: the type of one that does not decode, "" when */          \
  /* it does not say which). */                                                                    \
  X(kExtensionInvalid, "extension_invalid", kPathRank, kForm, kNoField, kNoField)                  \
  /* The certificate's DSA key has an ASN.1 NULL for its parameters: RFC 3279 2.3.2 has */         \
  /* them omitted entirely when the key inherits them, a Dss-Parms SEQUENCE otherwise. */          \
  X(kKeyParametersNull, "key_parameters_null", kPathRank, kSignature, kNoField, kNoField)          \
  /* libcrypto validated another chain than the path given (depth: the first certificate */        \
  /* where they differ). */                                                                        \
  X(kPathNotFollowed, "path_not_followed", kPathRank, kTrust, kNoField, kNoField)                  \
  /* No certificate given is the issuer of the certificate at depth (names[0] its name), */        \
  /* and fetching it from the caIssuers URI urls[0] gave none: value the FetchFailure */           \
  /* (sources.h), limit the number it names, detail what it names besides. */                      \
  X(kIssuerFetchFailed, "issuer_fetch_failed", kPathRank, kTrust, FetchFailureOf("failure"),       \
    Count("failure_number"))

// ---- Profile rules on certificates and paths (profile_rules.h), from 1001 ----
#define OSTREL_PKI_PROFILE_PROBLEM_CODES(X)                                                        \
  /* Peer name, purpose and key usage (both profiles). */                                          \
  /* detail: the name given, as given */                                                           \
  X(kPeerNameMalformed, "peer_name_malformed", kProfileRank, kConstraint, kNoField, kNoField)      \
  /* detail: the name; no subjectAltName entry of its kind matches */                              \
  X(kPeerNameMismatch, "peer_name_mismatch", kProfileRank, kConstraint, kNoField, kNoField)        \
  /* detail: the wildcard entry that alone would have matched */                                   \
  X(kWildcardOverPublicSuffix, "wildcard_over_public_suffix", kProfileRank, kConstraint, kNoField, \
    kNoField)                                                                                      \
  /* detail: the purpose's dotted OID; depth: leaf or CA */                                        \
  X(kPurposeNotAllowed, "purpose_not_allowed", kProfileRank, kConstraint, kNoField, kNoField)      \
  /* value: the KU_* bits asked and missing */                                                     \
  X(kKeyUsageNotAsserted, "key_usage_not_asserted", kProfileRank, kConstraint,                     \
    KeyUsage("missing_key_usage"), kNoField)                                                       \
  /* RFC 5280's MUSTs (both profiles). */                                                          \
  X(kAuthorityKeyIdMissing, "authority_key_id_missing", kProfileRank, kForm, kNoField, kNoField)   \
  X(kSubjectKeyIdMissing, "subject_key_id_missing", kProfileRank, kForm, kNoField, kNoField)       \
  X(kKeyCertSignWithoutCa, "key_cert_sign_without_ca", kProfileRank, kForm, kNoField, kNoField)    \
  X(kSerialZero, "serial_zero", kProfileRank, kForm, kNoField, kNoField)                           \
  X(kSerialNegative, "serial_negative", kProfileRank, kForm, kNoField, kNoField)                   \
  /* value: octets of content; limit: 20 */                                                        \
  X(kSerialTooLong, "serial_too_long", kProfileRank, kForm, Count("octets"),                       \
    Count("maximum_octets"))                                                                       \
  X(kNameConstraintsNotCritical, "name_constraints_not_critical", kProfileRank, kForm, kNoField,   \
    kNoField)                                                                                      \
  /* neither permitted nor excluded subtrees */                                                    \
  X(kNameConstraintsEmpty, "name_constraints_empty", kProfileRank, kForm, kNoField, kNoField)      \
  X(kEmptySubjectWithoutAltName, "empty_subject_without_alt_name", kProfileRank, kForm, kNoField,  \
    kNoField)                                                                                      \
  X(kEmptySubjectAltNameNotCritical, "empty_subject_alt_name_not_critical", kProfileRank, kForm,   \
    kNoField, kNoField)                                                                            \
  /* detail: the name; value: 1 in a name constraint */                                            \
  X(kDnsNameMalformed, "dns_name_malformed", kProfileRank, kForm, Flag("in_name_constraint"),      \
    kNoField)                                                                                      \
  /* detail: the address; value: 1 in a name constraint */                                         \
  X(kEmailMalformed, "email_malformed", kProfileRank, kForm, Flag("in_name_constraint"), kNoField) \
  /* value: octets; limit: 1 in a name constraint */                                               \
  X(kIpAddressLength, "ip_address_length", kProfileRank, kForm, Count("octets"),                   \
    Flag("in_name_constraint"))                                                                    \
  /* detail: the entry; value: depth of the constraining CA */                                     \
  X(kWildcardInExcludedSubtree, "wildcard_in_excluded_subtree", kProfileRank, kConstraint,         \
    Depth("constraining_ca_depth"), kNoField)                                                      \
  /* value: the version number (1, 2) */                                                           \
  X(kExtensionsBeforeVersion3, "extensions_before_version_3", kProfileRank, kForm,                 \
    Version("version"), kNoField)                                                                  \
  /* a subjectAltName without entries */                                                           \
  X(kAltNameEmpty, "alt_name_empty", kProfileRank, kForm, kNoField, kNoField)                      \
  X(kExtendedKeyUsageEmpty, "extended_key_usage_empty", kProfileRank, kForm, kNoField, kNoField)   \
  X(kPathLenWithoutCa, "path_len_without_ca", kProfileRank, kForm, kNoField, kNoField)             \
  X(kCaWithoutKeyUsage, "ca_without_key_usage", kProfileRank, kForm, kNoField, kNoField)           \
  /* value: the version number (1, 2); a CA of the path that cannot show it is one */              \
  X(kIntermediateNotVersion3, "intermediate_not_version_3", kProfileRank, kConstraint,             \
    Version("version"), kNoField)                                                                  \
  /* nameConstraints in a certificate without CA:TRUE */                                           \
  X(kNameConstraintsNotInCa, "name_constraints_not_in_ca", kProfileRank, kForm, kNoField,          \
    kNoField)                                                                                      \
  /* detail: the URI; value: 1 in a name constraint */                                             \
  X(kUriMalformed, "uri_malformed", kProfileRank, kForm, Flag("in_name_constraint"), kNoField)     \
  X(kCrlNumberMissing, "crl_number_missing", kProfileRank, kForm, kNoField, kNoField)              \
  X(kCrlNumberCritical, "crl_number_critical", kProfileRank, kForm, kNoField, kNoField)            \
  /* The Web PKI's rules (webpki). */                                                              \
  X(kBasicConstraintsMissing, "basic_constraints_missing", kProfileRank, kForm, kNoField,          \
    kNoField)                                                                                      \
  X(kBasicConstraintsNotCritical, "basic_constraints_not_critical", kProfileRank, kForm, kNoField, \
    kNoField)                                                                                      \
  X(kPolicyConstraintsNotCritical, "policy_constraints_not_critical", kProfileRank, kForm,         \
    kNoField, kNoField)                                                                            \
  X(kRootHasExtendedKeyUsage, "root_has_extended_key_usage", kProfileRank, kForm, kNoField,        \
    kNoField)                                                                                      \
  /* an issuer or serial, or a key id other than its SKI */                                        \
  X(kRootAuthorityKeyIdNotOwn, "root_authority_key_id_not_own", kProfileRank, kForm, kNoField,     \
    kNoField)                                                                                      \
  /* value: bits; limit: 2048 */                                                                   \
  X(kRsaModulusTooSmall, "rsa_modulus_too_small", kProfileRank, kSignature, Count("key_bits"),     \
    Count("minimum_bits"))                                                                         \
  /* value: bits */                                                                                \
  X(kRsaModulusNotMultipleOf8, "rsa_modulus_not_multiple_of_8", kProfileRank, kSignature,          \
    Count("key_bits"), kNoField)                                                                   \
  /* detail: the curve's name */                                                                   \
  X(kCurveNotAllowed, "curve_not_allowed", kProfileRank, kSignature, kNoField, kNoField)           \
  /* detail: the key type's name */                                                                \
  X(kKeyTypeNotAllowed, "key_type_not_allowed", kProfileRank, kSignature, kNoField, kNoField)      \
  /* detail: the digest's name (SHA1, MD5...) */                                                   \
  X(kWeakSignatureDigest, "weak_signature_digest", kProfileRank, kSignature, kNoField, kNoField)   \
  /* value: the version number (1, 2) */                                                           \
  X(kLeafNotVersion3, "leaf_not_version_3", kProfileRank, kForm, Version("version"), kNoField)     \
  X(kLeafIsCa, "leaf_is_ca", kProfileRank, kForm, kNoField, kNoField)                              \
  X(kLeafWithoutAltName, "leaf_without_alt_name", kProfileRank, kForm, kNoField, kNoField)         \
  X(kLeafWithoutExtendedKeyUsage, "leaf_without_extended_key_usage", kProfileRank, kForm,          \
    kNoField, kNoField)                                                                            \
  X(kLeafAnyExtendedKeyUsage, "leaf_any_extended_key_usage", kProfileRank, kForm, kNoField,        \
    kNoField)                                                                                      \
  X(kLeafExtendedKeyUsageCritical, "leaf_extended_key_usage_critical", kProfileRank, kForm,        \
    kNoField, kNoField)                                                                            \
  /* detail: the common name */                                                                    \
  X(kCommonNameNotInAltName, "common_name_not_in_alt_name", kProfileRank, kForm, kNoField,         \
    kNoField)                                                                                      \
  X(kAuthorityInfoAccessMalformed, "authority_info_access_malformed", kProfileRank, kForm,         \
    kNoField, kNoField)                                                                            \
  /* A CA certificate judged by the Baseline Requirements' CA profiles: its keyUsage is not */     \
  /* critical, lacks keyCertSign or cRLSign (value: the bits missing), or asserts a bit */         \
  /* besides digitalSignature, keyCertSign and cRLSign (value: those bits). */                     \
  X(kCaKeyUsageNotCritical, "ca_key_usage_not_critical", kProfileRank, kForm, kNoField, kNoField)  \
  X(kCaKeyUsageIncomplete, "ca_key_usage_incomplete", kProfileRank, kConstraint,                   \
    KeyUsage("missing_key_usage"), kNoField)                                                       \
  X(kCaKeyUsageForbiddenBits, "ca_key_usage_forbidden_bits", kProfileRank, kConstraint,            \
    KeyUsage("forbidden_key_usage"), kNoField)

// ---- Revocation (from 2001) ----
#define OSTREL_PKI_REVOCATION_PROBLEM_CODES(X)                                                     \
  /* The certificate is listed: value the revocation date, limit the CRLReason code (0 */          \
  /* without one). */                                                                              \
  X(kRevoked, "revoked", kRevocationRank, kRevoked, Time("revoked_at"), ReasonCode("reason"))      \
  /* Remarks on a status that was determined: the CRL crl, which served, is out of date */         \
  /* (it listed the certificate), or gives no next update. */                                      \
  X(kListedInStaleCrl, "listed_in_stale_crl", kRevocationRank, kRemark, kNoField, kNoField)        \
  X(kCrlWithoutNextUpdate, "crl_without_next_update", kRevocationRank, kRemark, kNoField,          \
    kNoField)                                                                                      \
  /* No status and no reason for it (a path validated without statuses). */                        \
  X(kStatusNotDetermined, "status_not_determined", kRevocationRank, kStatusUnknown, kNoField,      \
    kNoField)                                                                                      \
  /* Revocation checking failed on this module's side: detail what failed. */                      \
  X(kRevocationFailure, "revocation_failure", kRevocationRank, kStatusUnknown, kNoField, kNoField) \
  /* The certificate's cRLDistributionPoints extension is repeated or cannot be read. */           \
  X(kDistributionPointsRepeated, "distribution_points_repeated", kRevocationRank, kStatusUnknown,  \
    kNoField, kNoField)                                                                            \
  X(kDistributionPointsMalformed, "distribution_points_malformed", kRevocationRank,                \
    kStatusUnknown, kNoField, kNoField)                                                            \
  /* No CRL from any of the issuers in names (urls: the certificate's distribution */              \
  /* points). */                                                                                   \
  X(kNoCrl, "no_crl", kRevocationRank, kStatusUnknown, kNoField, kNoField)                         \
  /* Getting a CRL from the URL crl (a distribution point's) gave none: value the */               \
  /* FetchFailure (sources.h), limit the number it names, detail what it names besides. */         \
  X(kCrlFetchFailed, "crl_fetch_failed", kFetchStage, kStatusUnknown, FetchFailureOf("failure"),   \
    Count("failure_number"))                                                                       \
  /* The CRLs that serve leave the reasons of value (a ReasonFlags mask) uncovered. */             \
  X(kReasonsUncovered, "reasons_uncovered", kRevocationRank, kStatusUnknown,                       \
    ReasonMask("reasons"), kNoField)                                                               \
  /* The delta CRL crl has no complete CRL to serve over. */                                       \
  X(kDeltaWithoutComplete, "delta_without_complete", kScopeStage, kStatusUnknown, kNoField,        \
    kNoField)                                                                                      \
  /* The CRL crl does not cover the certificate: its issuingDistributionPoint names */             \
  /* another point, or it covers only end-entity, only CA or only attribute certificates. */       \
  X(kCrlScopeOtherPoint, "crl_scope_other_point", kScopeStage, kStatusUnknown, kNoField, kNoField) \
  /* The CRL fetched from the certificate's distribution point crl is not from the issuer */       \
  /* the point names: names[0] its issuer, names[1] the one expected. */                           \
  X(kCrlFetchedOtherIssuer, "crl_fetched_other_issuer", kScopeStage, kStatusUnknown, kNoField,     \
    kNoField)                                                                                      \
  X(kCrlScopeOnlyUser, "crl_scope_only_user", kScopeStage, kStatusUnknown, kNoField, kNoField)     \
  X(kCrlScopeOnlyCa, "crl_scope_only_ca", kScopeStage, kStatusUnknown, kNoField, kNoField)         \
  X(kCrlScopeOnlyAttribute, "crl_scope_only_attribute", kScopeStage, kStatusUnknown, kNoField,     \
    kNoField)                                                                                      \
  /* The CRL crl cannot be read (detail: what), or has a critical extension this module */         \
  /* does not process (detail: its OID). */                                                        \
  X(kCrlMalformed, "crl_malformed", kHeaderStage, kStatusUnknown, kNoField, kNoField)              \
  X(kCrlUnknownCritical, "crl_unknown_critical", kHeaderStage, kStatusUnknown, kNoField, kNoField) \
  /* The CRL crl's signature algorithm identifier differs from the one inside its signed */        \
  /* part (RFC 5280 5.1.1.2): it is no valid CRL, whatever its signature. */                       \
  X(kCrlSignatureAlgorithmMismatch, "crl_signature_algorithm_mismatch", kHeaderStage,              \
    kStatusUnknown, kNoField, kNoField)                                                            \
  /* The CRL crl is not yet valid (value: its thisUpdate) or out of date (value: its */            \
  /* nextUpdate). */                                                                               \
  X(kCrlNotYetValid, "crl_not_yet_valid", kCurrencyStage, kStatusUnknown, Time("this_update"),     \
    kNoField)                                                                                      \
  X(kCrlOutOfDate, "crl_out_of_date", kCurrencyStage, kStatusUnknown, Time("next_update"),         \
    kNoField)                                                                                      \
  /* The CRL crl's issuer cannot be trusted. names[0] the CRL issuer (kCrlIssuerUnknown) */        \
  /* or the certificate checked as its signer: no certificate of that name here, the */            \
  /* authority key identifier matches none, the signature does not verify, the key usage */        \
  /* does not allow signing CRLs, CRL issuers' paths nest too deeply, the signer's own */          \
  /* path is not valid (value: its Verdict, detail: the subject its problem concerns or */         \
  /* "", cause: its problem), or it validates to another trust anchor. Within the issuer */        \
  /* checks, the further the candidate signer got, the higher the rank. */                         \
  X(kCrlIssuerUnknown, "crl_issuer_unknown", kIssuerStage, kStatusUnknown, kNoField, kNoField)     \
  X(kCrlAkiMismatch, "crl_aki_mismatch", kIssuerStage + 1, kStatusUnknown, kNoField, kNoField)     \
  X(kCrlSignatureFails, "crl_signature_fails", kIssuerStage + 2, kStatusUnknown, kNoField,         \
    kNoField)                                                                                      \
  X(kCrlSignerCannotSignCrls, "crl_signer_cannot_sign_crls", kIssuerStage + 3, kStatusUnknown,     \
    kNoField, kNoField)                                                                            \
  X(kCrlSignersNestTooDeep, "crl_signers_nest_too_deep", kIssuerStage + 4, kStatusUnknown,         \
    kNoField, kNoField)                                                                            \
  X(kCrlSignerNotValid, "crl_signer_not_valid", kIssuerStage + 4, kStatusUnknown,                  \
    VerdictOf("signer_verdict"), kNoField)                                                         \
  X(kCrlSignerOtherAnchor, "crl_signer_other_anchor", kIssuerStage + 4, kStatusUnknown, kNoField,  \
    kNoField)                                                                                      \
  /* The CRL crl's entries cannot be used: an entry's certificate issuer cannot be read, */        \
  /* an entry has a critical extension this module does not process, or an entry is */             \
  /* malformed (detail: how). */                                                                   \
  X(kCrlEntryIssuerUnreadable, "crl_entry_issuer_unreadable", kEntriesStage, kStatusUnknown,       \
    kNoField, kNoField)                                                                            \
  X(kCrlEntryUnknownCritical, "crl_entry_unknown_critical", kEntriesStage, kStatusUnknown,         \
    kNoField, kNoField)                                                                            \
  X(kCrlEntryMalformed, "crl_entry_malformed", kEntriesStage, kStatusUnknown, kNoField, kNoField)  \
  /* An OCSP response (pki/ocsp.h) that cannot be read (detail: what), or the responder's */       \
  /* error status in place of an answer. */                                                        \
  X(kOcspMalformed, "ocsp_malformed", kHeaderStage, kStatusUnknown, kNoField, kNoField)            \
  X(kOcspMalformedRequest, "ocsp_malformed_request", kRevocationRank, kStatusUnknown, kNoField,    \
    kNoField)                                                                                      \
  X(kOcspInternalError, "ocsp_internal_error", kRevocationRank, kStatusUnknown, kNoField,          \
    kNoField)                                                                                      \
  X(kOcspTryLater, "ocsp_try_later", kRevocationRank, kStatusUnknown, kNoField, kNoField)          \
  X(kOcspSigRequired, "ocsp_sig_required", kRevocationRank, kStatusUnknown, kNoField, kNoField)    \
  X(kOcspUnauthorized, "ocsp_unauthorized", kRevocationRank, kStatusUnknown, kNoField, kNoField)   \
  /* The OCSP answer is not to the question: no SingleResponse for the certificate, or */          \
  /* a nonce other than the request's. */                                                          \
  X(kOcspAnswerForAnotherCertificate, "ocsp_answer_for_another_certificate", kScopeStage,          \
    kStatusUnknown, kNoField, kNoField)                                                            \
  X(kOcspNonceMismatch, "ocsp_nonce_mismatch", kScopeStage, kStatusUnknown, kNoField, kNoField)    \
  /* A critical extension this module does not process (detail: its OID). */                       \
  X(kOcspUnknownCritical, "ocsp_unknown_critical", kHeaderStage, kStatusUnknown, kNoField,         \
    kNoField)                                                                                      \
  /* The answer is not yet valid (value: its thisUpdate), out of date (value: its */               \
  /* nextUpdate), or without nextUpdate and older than the maximum age (value: its */              \
  /* thisUpdate, limit: the age in seconds). */                                                    \
  X(kOcspNotYetValid, "ocsp_not_yet_valid", kCurrencyStage, kStatusUnknown, Time("this_update"),   \
    kNoField)                                                                                      \
  X(kOcspOutOfDate, "ocsp_out_of_date", kCurrencyStage, kStatusUnknown, Time("next_update"),       \
    kNoField)                                                                                      \
  X(kOcspTooOld, "ocsp_too_old", kCurrencyStage, kStatusUnknown, Time("this_update"),              \
    Count("max_age_seconds"))                                                                      \
  /* The answer's signer cannot be trusted: the ResponderID (names[0], or detail: the */           \
  /* SHA-1 key hash in hex) names neither the certificate's issuer nor a certificate the */        \
  /* response includes; the key of names[0], named by it, does not verify the signature; */        \
  /* the key of names[1], which it does not name, does; the delegated responder names[0] */        \
  /* was not issued by names[1], the certificate's issuer, lacks id-kp-OCSPSigning, had */         \
  /* expired (value: its notAfter) or was not yet valid (value: its notBefore), or its */          \
  /* path is not valid (value: its Verdict, cause: its problem). */                                \
  X(kOcspResponderUnknown, "ocsp_responder_unknown", kIssuerStage, kStatusUnknown, kNoField,       \
    kNoField)                                                                                      \
  X(kOcspSignatureFails, "ocsp_signature_fails", kIssuerStage + 2, kStatusUnknown, kNoField,       \
    kNoField)                                                                                      \
  X(kOcspResponderIdMismatch, "ocsp_responder_id_mismatch", kIssuerStage + 2, kStatusUnknown,      \
    kNoField, kNoField)                                                                            \
  X(kOcspResponderNotIssuedByCa, "ocsp_responder_not_issued_by_ca", kIssuerStage + 3,              \
    kStatusUnknown, kNoField, kNoField)                                                            \
  X(kOcspResponderNotAuthorized, "ocsp_responder_not_authorized", kIssuerStage + 3,                \
    kStatusUnknown, kNoField, kNoField)                                                            \
  X(kOcspResponderExpired, "ocsp_responder_expired", kIssuerStage + 4, kStatusUnknown,             \
    Time("not_after"), kNoField)                                                                   \
  X(kOcspResponderNotYetValid, "ocsp_responder_not_yet_valid", kIssuerStage + 4, kStatusUnknown,   \
    Time("not_before"), kNoField)                                                                  \
  X(kOcspResponderNotValid, "ocsp_responder_not_valid", kIssuerStage + 4, kStatusUnknown,          \
    VerdictOf("responder_verdict"), kNoField)                                                      \
  /* The responder, its answer checked, does not know the certificate. */                          \
  X(kOcspCertificateUnknown, "ocsp_certificate_unknown", kEntriesStage, kStatusUnknown, kNoField,  \
    kNoField)

// Every row, in the order of the enum.
#define OSTREL_PKI_PROBLEM_CODES(X) \
  OSTREL_PKI_PATH_PROBLEM_CODES(X)  \
  OSTREL_PKI_PROFILE_PROBLEM_CODES(X) OSTREL_PKI_REVOCATION_PROBLEM_CODES(X)

#endif  // OSTREL_TOOLS_PKI_PROBLEM_CODES_H_
