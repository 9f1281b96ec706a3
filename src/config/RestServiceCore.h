#pragma once
// The request core moved to platform/RestServiceCore.h; this keeps older includes building.
#include "platform/RestServiceCore.h"
