#pragma once
// The Windows service control manager as a TServiceControlBackend (Windows builds only).

#include "generics/ServiceManager.h"

std::unique_ptr<TServiceControlBackend> MakeWin32ServiceBackend();
