// The whole run: search the mask, list and plan every rename, then rename in plan order.
#pragma once

[[noreturn]] void RunRenames();
