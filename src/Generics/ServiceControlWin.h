#pragma once
// The Windows service control manager as a TServiceControlBackend (Windows builds only).

#include "Generics/ServiceManager.h"

std::unique_ptr<TServiceControlBackend> MakeWin32ServiceBackend();
