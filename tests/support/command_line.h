// The raw command line the tool reads, and the check that a run's mask stays in its directory.
#pragma once

#include "target.h"

#include <string>
#include <vector>

// The raw command line that the Linux layer builds from argv.
std::string RawCommandLine(const std::vector<std::string> &argv);
// Whether the directory of the mask that the tool will search for argv (word 1, quotes dropped,
// a relative one read from root, separators as target reads them) lies at or beneath root.
bool MaskConfined(const std::vector<std::string> &argv, const std::string &root,
                  Target target = Target::kLinux);
