/// \file
/// OSTREL_COMMON_API marks what libCommonDll9 exports: public classes whole, and the
/// module's sample exports. Everything else stays hidden.

#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_COMMON_EXPORT_H_
#define OSTRELSDK_COMMON_EXPORT_H_

#if defined(_WIN32)
#if defined(OSTREL_COMMON_BUILDING)
#define OSTREL_COMMON_API __declspec(dllexport)
#else
#define OSTREL_COMMON_API __declspec(dllimport)
#endif
#else
/// Exports a class (with its members, static data, vtable and type information, so
/// that an OstrelException thrown in the library can be caught outside it) or a
/// function or variable from the shared library; the library is built with hidden
/// visibility otherwise.
#define OSTREL_COMMON_API __attribute__((visibility("default")))
#endif

#endif  // OSTRELSDK_COMMON_EXPORT_H_
