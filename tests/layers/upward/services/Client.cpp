// The remote service's clients need only the platform: the settings above them and the
// access-control client beside them are out of reach.
#include "acs_api/Acs_API.h"
#include "config/AcsConnection.h"
#include "platform/Base.h"
