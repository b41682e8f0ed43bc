// The test harness, all of it: temporary directories and files, command lines and the mask check,
// confinement, runs of the tool, pseudo-terminals, and the fixture of the tests that run it.
#pragma once

#include "support/command_line.h"
#include "support/confinement.h"
#include "support/files.h"
#include "support/runs.h"
#include "support/terminal.h"
#include "support/tool_test.h"
#include "support/target.h"
