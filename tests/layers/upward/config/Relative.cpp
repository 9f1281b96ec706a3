// Climbs out of its folder and back into the main window's.
#include "../app/Main.h"
