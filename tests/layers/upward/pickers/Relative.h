#pragma once
// Reaches the excepted unit by a relative path.
#include "../visits/apiVisitorDesk.h"
