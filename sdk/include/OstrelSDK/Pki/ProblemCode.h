/// \file
/// The codes of the problems a Verdict reports: one enumerator per row of the verifier's
/// table, of the same name (each enumerator's comment is its stable name, Problem::Name).
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_PROBLEMCODE_H_
#define OSTRELSDK_PKI_PROBLEMCODE_H_

namespace OstrelSDK {
namespace Pki {

/// Why a certificate, a path or a CRL is refused: path building and validation
/// from 0, the profile's rules from 1001, revocation from 2001. The values are this
/// library's own and never change within a SONAME: a code the verifier gains gets the
/// next free value of its block here (the library does not build until it has one), and
/// its place in the verifier's table does not matter.
enum class ProblemCode : int {
  kNone = 0,                                ///< none
  kLibcrypto = 1,                           ///< libcrypto
  kExpired = 2,                             ///< expired
  kNotYetValid = 3,                         ///< not_yet_valid
  kKeyParametersMissing = 4,                ///< key_parameters_missing
  kExtensionRepeated = 5,                   ///< extension_repeated
  kBudgetExhausted = 6,                     ///< budget_exhausted
  kIssuerNotFound = 7,                      ///< issuer_not_found
  kIssuerSignatureFails = 8,                ///< issuer_signature_fails
  kSelfSignedNotTrusted = 9,                ///< self_signed_not_trusted
  kDepthExceeded = 10,                      ///< depth_exceeded
  kSignatureFailure = 11,                   ///< signature_failure
  kNotCa = 12,                              ///< not_a_ca
  kPathLengthExceeded = 13,                 ///< path_length_exceeded
  kNameNotPermitted = 14,                   ///< name_not_permitted
  kNameExcluded = 15,                       ///< name_excluded
  kNameConstraintUnsupported = 16,          ///< name_constraint_unsupported
  kNoExplicitPolicy = 17,                   ///< no_explicit_policy
  kPolicyExtensionInvalid = 18,             ///< policy_extension_invalid
  kKeyCertSignNotAsserted = 19,             ///< key_cert_sign_not_asserted
  kPurposeRefused = 20,                     ///< purpose_refused
  kUnhandledCriticalExtension = 21,         ///< unhandled_critical_extension
  kExtensionInvalid = 22,                   ///< extension_invalid
  kKeyParametersNull = 23,                  ///< key_parameters_null
  kPathNotFollowed = 24,                    ///< path_not_followed
  kIssuerFetchFailed = 25,                  ///< issuer_fetch_failed
  kPeerNameMalformed = 1001,                ///< peer_name_malformed
  kPeerNameMismatch = 1002,                 ///< peer_name_mismatch
  kWildcardOverPublicSuffix = 1003,         ///< wildcard_over_public_suffix
  kPurposeNotAllowed = 1004,                ///< purpose_not_allowed
  kKeyUsageNotAsserted = 1005,              ///< key_usage_not_asserted
  kAuthorityKeyIdMissing = 1006,            ///< authority_key_id_missing
  kSubjectKeyIdMissing = 1007,              ///< subject_key_id_missing
  kKeyCertSignWithoutCa = 1008,             ///< key_cert_sign_without_ca
  kSerialZero = 1009,                       ///< serial_zero
  kSerialNegative = 1010,                   ///< serial_negative
  kSerialTooLong = 1011,                    ///< serial_too_long
  kNameConstraintsNotCritical = 1012,       ///< name_constraints_not_critical
  kNameConstraintsEmpty = 1013,             ///< name_constraints_empty
  kEmptySubjectWithoutAltName = 1014,       ///< empty_subject_without_alt_name
  kEmptySubjectAltNameNotCritical = 1015,   ///< empty_subject_alt_name_not_critical
  kDnsNameMalformed = 1016,                 ///< dns_name_malformed
  kEmailMalformed = 1017,                   ///< email_malformed
  kIpAddressLength = 1018,                  ///< ip_address_length
  kWildcardInExcludedSubtree = 1019,        ///< wildcard_in_excluded_subtree
  kExtensionsBeforeVersion3 = 1020,         ///< extensions_before_version_3
  kAltNameEmpty = 1021,                     ///< alt_name_empty
  kExtendedKeyUsageEmpty = 1022,            ///< extended_key_usage_empty
  kPathLenWithoutCa = 1023,                 ///< path_len_without_ca
  kCaWithoutKeyUsage = 1024,                ///< ca_without_key_usage
  kIntermediateNotVersion3 = 1025,          ///< intermediate_not_version_3
  kNameConstraintsNotInCa = 1026,           ///< name_constraints_not_in_ca
  kUriMalformed = 1027,                     ///< uri_malformed
  kCrlNumberMissing = 1028,                 ///< crl_number_missing
  kCrlNumberCritical = 1029,                ///< crl_number_critical
  kBasicConstraintsMissing = 1030,          ///< basic_constraints_missing
  kBasicConstraintsNotCritical = 1031,      ///< basic_constraints_not_critical
  kPolicyConstraintsNotCritical = 1032,     ///< policy_constraints_not_critical
  kRootHasExtendedKeyUsage = 1033,          ///< root_has_extended_key_usage
  kRootAuthorityKeyIdNotOwn = 1034,         ///< root_authority_key_id_not_own
  kRsaModulusTooSmall = 1035,               ///< rsa_modulus_too_small
  kRsaModulusNotMultipleOf8 = 1036,         ///< rsa_modulus_not_multiple_of_8
  kCurveNotAllowed = 1037,                  ///< curve_not_allowed
  kKeyTypeNotAllowed = 1038,                ///< key_type_not_allowed
  kWeakSignatureDigest = 1039,              ///< weak_signature_digest
  kLeafNotVersion3 = 1040,                  ///< leaf_not_version_3
  kLeafIsCa = 1041,                         ///< leaf_is_ca
  kLeafWithoutAltName = 1042,               ///< leaf_without_alt_name
  kLeafWithoutExtendedKeyUsage = 1043,      ///< leaf_without_extended_key_usage
  kLeafAnyExtendedKeyUsage = 1044,          ///< leaf_any_extended_key_usage
  kLeafExtendedKeyUsageCritical = 1045,     ///< leaf_extended_key_usage_critical
  kCommonNameNotInAltName = 1046,           ///< common_name_not_in_alt_name
  kAuthorityInfoAccessMalformed = 1047,     ///< authority_info_access_malformed
  kCaKeyUsageNotCritical = 1048,            ///< ca_key_usage_not_critical
  kCaKeyUsageIncomplete = 1049,             ///< ca_key_usage_incomplete
  kCaKeyUsageForbiddenBits = 1050,          ///< ca_key_usage_forbidden_bits
  kRevoked = 2001,                          ///< revoked
  kListedInStaleCrl = 2002,                 ///< listed_in_stale_crl
  kCrlWithoutNextUpdate = 2003,             ///< crl_without_next_update
  kStatusNotDetermined = 2004,              ///< status_not_determined
  kRevocationFailure = 2005,                ///< revocation_failure
  kDistributionPointsRepeated = 2006,       ///< distribution_points_repeated
  kDistributionPointsMalformed = 2007,      ///< distribution_points_malformed
  kNoCrl = 2008,                            ///< no_crl
  kCrlFetchFailed = 2009,                   ///< crl_fetch_failed
  kReasonsUncovered = 2010,                 ///< reasons_uncovered
  kDeltaWithoutComplete = 2011,             ///< delta_without_complete
  kCrlScopeOtherPoint = 2012,               ///< crl_scope_other_point
  kCrlFetchedOtherIssuer = 2013,            ///< crl_fetched_other_issuer
  kCrlScopeOnlyUser = 2014,                 ///< crl_scope_only_user
  kCrlScopeOnlyCa = 2015,                   ///< crl_scope_only_ca
  kCrlScopeOnlyAttribute = 2016,            ///< crl_scope_only_attribute
  kCrlMalformed = 2017,                     ///< crl_malformed
  kCrlUnknownCritical = 2018,               ///< crl_unknown_critical
  kCrlSignatureAlgorithmMismatch = 2019,    ///< crl_signature_algorithm_mismatch
  kCrlNotYetValid = 2020,                   ///< crl_not_yet_valid
  kCrlOutOfDate = 2021,                     ///< crl_out_of_date
  kCrlIssuerUnknown = 2022,                 ///< crl_issuer_unknown
  kCrlAkiMismatch = 2023,                   ///< crl_aki_mismatch
  kCrlSignatureFails = 2024,                ///< crl_signature_fails
  kCrlSignerCannotSignCrls = 2025,          ///< crl_signer_cannot_sign_crls
  kCrlSignersNestTooDeep = 2026,            ///< crl_signers_nest_too_deep
  kCrlSignerNotValid = 2027,                ///< crl_signer_not_valid
  kCrlSignerOtherAnchor = 2028,             ///< crl_signer_other_anchor
  kCrlEntryIssuerUnreadable = 2029,         ///< crl_entry_issuer_unreadable
  kCrlEntryUnknownCritical = 2030,          ///< crl_entry_unknown_critical
  kCrlEntryMalformed = 2031,                ///< crl_entry_malformed
  kOcspMalformed = 2032,                    ///< ocsp_malformed
  kOcspMalformedRequest = 2033,             ///< ocsp_malformed_request
  kOcspInternalError = 2034,                ///< ocsp_internal_error
  kOcspTryLater = 2035,                     ///< ocsp_try_later
  kOcspSigRequired = 2036,                  ///< ocsp_sig_required
  kOcspUnauthorized = 2037,                 ///< ocsp_unauthorized
  kOcspAnswerForAnotherCertificate = 2038,  ///< ocsp_answer_for_another_certificate
  kOcspNonceMismatch = 2039,                ///< ocsp_nonce_mismatch
  kOcspUnknownCritical = 2040,              ///< ocsp_unknown_critical
  kOcspNotYetValid = 2041,                  ///< ocsp_not_yet_valid
  kOcspOutOfDate = 2042,                    ///< ocsp_out_of_date
  kOcspTooOld = 2043,                       ///< ocsp_too_old
  kOcspResponderUnknown = 2044,             ///< ocsp_responder_unknown
  kOcspSignatureFails = 2045,               ///< ocsp_signature_fails
  kOcspResponderIdMismatch = 2046,          ///< ocsp_responder_id_mismatch
  kOcspResponderNotIssuedByCa = 2047,       ///< ocsp_responder_not_issued_by_ca
  kOcspResponderNotAuthorized = 2048,       ///< ocsp_responder_not_authorized
  kOcspResponderExpired = 2049,             ///< ocsp_responder_expired
  kOcspResponderNotYetValid = 2050,         ///< ocsp_responder_not_yet_valid
  kOcspResponderNotValid = 2051,            ///< ocsp_responder_not_valid
  kOcspCertificateUnknown = 2052,           ///< ocsp_certificate_unknown
  kOcspNoAnswer = 2053,                     ///< ocsp_no_answer
  kOcspFetchFailed = 2054,                  ///< ocsp_fetch_failed
};

}  // namespace Pki
}  // namespace OstrelSDK

#endif  // OSTRELSDK_PKI_PROBLEMCODE_H_
