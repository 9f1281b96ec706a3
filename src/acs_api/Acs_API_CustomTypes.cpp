#include "acs_api/Acs_API_CustomTypes.h"
