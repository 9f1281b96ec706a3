// The one include allowed upward.
#include "pickers/Picker.h"
#include "visits/apiVisitorDesk.h"
