// A sibling on the same step.
#include "app/Main.h"
