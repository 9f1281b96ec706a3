#pragma once
// libcurl is loaded when the first request needs it (CurlOnDemand.cpp); Windows builds link it.

#include <string>

#ifdef _WIN32
inline std::string CurlLoadFailure() { return {}; }
#else
// Loads libcurl if it is not yet; empty when it is there, otherwise why it is not.
std::string CurlLoadFailure();
#endif
