/// \file
/// The module's sample exports. They stand in the global namespace and take no part in
/// the rest of the library.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_MODULE_H_
#define OSTRELSDK_COMMON_MODULE_H_

#include "OstrelSDK/Common/Export.h"

/// A class with no data.
class OSTREL_COMMON_API CCommonDll {
 public:
  /// Does nothing.
  CCommonDll();
  /// Does nothing; there is no data to copy.
  /// \param other  the object to copy
  /// \return this object
  CCommonDll& operator=(const CCommonDll& other);
};

/// Starts at 0; nothing in the library reads or writes it.
extern OSTREL_COMMON_API int nCommonDll;

/// Returns 42.
/// \return 42
OSTREL_COMMON_API int fnCommonDll();

#endif  // OSTRELSDK_COMMON_MODULE_H_
