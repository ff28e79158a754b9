// The three commands of quelodiff; each returns the program's exit code.
#pragma once
#include "tools/diffpack/CommandLine.h"

namespace diffpack {

int runMake(const CommandLine& cmd);
int runApply(const CommandLine& cmd);
int runInfo(const CommandLine& cmd);

} // namespace diffpack
