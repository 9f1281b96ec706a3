#pragma once
// Closes a cycle through the allowed exception.
#include "visits/apiVisitorDesk.h"
