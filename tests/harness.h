// The test harness, all of it: temporary directories and files, command lines and the mask check,
// confinement, runs of the tool, and pseudo-terminals.
#pragma once

#include "support/command_line.h"
#include "support/confinement.h"
#include "support/files.h"
#include "support/runs.h"
#include "support/terminal.h"
#include "support/target.h"
