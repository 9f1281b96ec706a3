// Goes up: the configuration reaches into the main window.
#include "app/Main.h"
#include "platform/Base.h"
