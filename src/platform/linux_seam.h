// Test seam of the Linux back end: the system calls behind MoveFileA, replaceable so that tests can
// run the paths a healthy file system never takes (a refused RENAME_NOREPLACE, a failing unlink, a
// link that shows an inode of its own), and hold a rename between its calls while another one runs.
#pragma once

#include <sys/types.h>
#include <time.h>

struct statfs;
struct statx;

namespace platform {

struct LinuxRenameCalls {
  int (*renameat2)(int olddirfd, const char *oldpath, int newdirfd, const char *newpath,
                   unsigned flags);
  int (*linkat)(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, int flags);
  int (*rename)(const char *oldpath, const char *newpath); // plain, may replace
  int (*unlink)(const char *path);
  // Every look at a name or at the open file while a rename links and checks; the fallback asks
  // with AT_STATX_FORCE_SYNC, so that the file system answers rather than the kernel's cache.
  int (*statx)(int dirfd, const char *path, int flags, unsigned mask, struct statx *info);
  // The exclusive creation of the fallback's own files (its probe, a placeholder).
  int (*openat)(int dirfd, const char *path, int flags, mode_t mode);
};

LinuxRenameCalls &RenameCalls();
LinuxRenameCalls RealRenameCalls();

// What the fallback learns once per run (the refused flag, the link-identity probe, the private
// names' random part), forgotten so that a test can start a new run in the same process.
void ForgetRunKnowledge();

// The clock behind GetTickCount, replaceable so that a test can run a slow rename phase without
// waiting for it.
struct LinuxClockCalls {
  int (*clock_gettime)(clockid_t clock, struct timespec *now);
};

LinuxClockCalls &ClockCalls();

// What a run that only looks, and the plan check, read of the volume beneath the run's directory:
// its type, and the mount table that holds its options, replaceable so that a test can show a
// volume this machine has no driver for (ntfs3 with windows_names).
struct LinuxVolumeCalls {
  int (*statfs)(const char *path, struct statfs *info);
  const char *mountTable; // /proc/self/mountinfo
};

LinuxVolumeCalls &VolumeCalls();

} // namespace platform
