#pragma once
// A header of another extension.
#include "app/Main.h"
