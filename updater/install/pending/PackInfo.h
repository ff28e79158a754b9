// Stand-in for the pack record of the download state file: one downloaded package. The shared
// record of the version check is that record.
#pragma once
#include "updater/base/VersionInfo.h"
