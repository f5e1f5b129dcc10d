/// \file
/// Umbrella header: every family of the OstrelSDK common class library.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_H_
#define OSTRELSDK_COMMON_H_

#include "OstrelSDK/Common/BytesUtility.h"
#include "OstrelSDK/Common/Certificate.h"
#include "OstrelSDK/Common/Coding.h"
#include "OstrelSDK/Common/Exception.h"
#include "OstrelSDK/Common/Export.h"
#include "OstrelSDK/Common/Module.h"
#include "OstrelSDK/Common/Progress.h"
#include "OstrelSDK/Common/Revocation.h"
#include "OstrelSDK/Common/Values.h"

#endif  // OSTRELSDK_COMMON_H_
