// The whole program: search the mask, list and plan every rename, then rename in plan order.
#pragma once

#include <cstdint>

// What main runs, and all it runs: the platform and the console started, then the run.
[[noreturn]] void RunProgram(int argc, char **argv);
