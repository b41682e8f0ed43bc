// Which build a test runs.
#pragma once

// The Linux executable, or the Windows one under Wine; both get the same raw command line.
enum class Target { kLinux, kWindows };
