// OSTREL_COMMON_API marks what libCommonDll9 exports: public classes whole, and the
// module's sample exports. Everything else stays hidden.

#ifndef OSTRELSDK_COMMON_EXPORT_H_
#define OSTRELSDK_COMMON_EXPORT_H_

#if defined(_WIN32)
#if defined(OSTREL_COMMON_BUILDING)
#define OSTREL_COMMON_API __declspec(dllexport)
#else
#define OSTREL_COMMON_API __declspec(dllimport)
#endif
#else
#define OSTREL_COMMON_API __attribute__((visibility("default")))
#endif

#endif  // OSTRELSDK_COMMON_EXPORT_H_
