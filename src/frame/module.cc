// The module frame: sample exports and, on Windows, the entry routine.

#include "OstrelSDK/Common/Module.h"

#if defined(_WIN32)
#include <windows.h>

// Called on load, unload and thread start and end; reports success, does nothing else.
BOOL APIENTRY DllMain(HMODULE, DWORD, LPVOID) { return TRUE; }
#endif

int nCommonDll = 0;

int fnCommonDll() { return 42; }

CCommonDll::CCommonDll() = default;

CCommonDll& CCommonDll::operator=(const CCommonDll&) = default;
