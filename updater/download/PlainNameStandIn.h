// The plain-name rule now lives in common/; this header only forwards to it.
#pragma once
#include "common/PlainName.h"
