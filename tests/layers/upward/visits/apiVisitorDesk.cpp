// The one include allowed upward.
#include "visits/apiVisitorDesk.h"
#include "pickers/Picker.h"
