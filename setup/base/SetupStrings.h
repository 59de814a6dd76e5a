// Setup's resource ids for the code that loads its strings and dialogs.
#pragma once

#include "setup_resource.h"
