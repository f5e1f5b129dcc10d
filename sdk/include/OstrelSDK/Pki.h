/// \file
/// Umbrella header: every family of the OstrelSDK Pki library.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_H_
#define OSTRELSDK_PKI_H_

#include "OstrelSDK/Pki/Certificate.h"
#include "OstrelSDK/Pki/Crl.h"
#include "OstrelSDK/Pki/CrlIndex.h"
#include "OstrelSDK/Pki/Error.h"
#include "OstrelSDK/Pki/Export.h"
#include "OstrelSDK/Pki/ProblemCode.h"
#include "OstrelSDK/Pki/Verifier.h"

#endif  // OSTRELSDK_PKI_H_
