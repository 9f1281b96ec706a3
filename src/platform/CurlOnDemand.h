#pragma once
// libcurl is loaded when the first request needs it (CurlOnDemand.cpp); Windows builds link it.

#include <string>

#ifdef _WIN32
inline std::string CurlLoadFailure() { return {}; }
inline bool CurlUnload() { return false; }
#else
// Loads and initialises libcurl if it is not yet; empty when it is there, otherwise why it is not.
std::string CurlLoadFailure();
// Cleans libcurl up and unloads it, with the libraries only it held, for a program whose requests
// are over and whose next work wants the memory: true when it is no longer loaded. It is left
// loaded, and false returned, while an HttpClient has a handle or another thread runs (which
// could be in libcurl). A later request loads it again. Windows links libcurl: nothing to do.
bool CurlUnload();
#endif
