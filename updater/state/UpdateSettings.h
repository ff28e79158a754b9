// Build settings of the update server side: see updater/base/ServerSettings.h, which holds the
// built-in defaults and their per-process overrides.
#pragma once
#include "updater/base/ServerSettings.h"
