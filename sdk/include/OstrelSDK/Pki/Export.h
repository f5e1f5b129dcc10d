/// \file
/// OSTREL_PKI_API marks what libOstrelPki exports: the public classes whole and the free
/// functions of the API. Everything else in the library stays hidden.
#if __cplusplus < 201703L
#error "OstrelSDK needs C++17: compile with -std=c++17 or later"
#endif

#ifndef OSTRELSDK_PKI_EXPORT_H_
#define OSTRELSDK_PKI_EXPORT_H_

/// Exports a class (members, vtable and type information, so that a PkiException thrown
/// in the library can be caught outside it) or a function from the shared library, which
/// is built with hidden visibility otherwise.
#define OSTREL_PKI_API __attribute__((visibility("default")))

#endif  // OSTRELSDK_PKI_EXPORT_H_
