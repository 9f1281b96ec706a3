// Angled, as if the main window were a library.
#include <app/Main.h>
