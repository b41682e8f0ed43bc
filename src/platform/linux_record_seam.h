// Test seam of the Linux record calls: the look at a name behind every identity, replaceable so
// that a test can show the undo a new file under an old file's device and inode number, which
// the file system hands out again only as its allocator decides.
#pragma once

struct statx;

namespace platform {

struct LinuxRecordCalls {
  int (*statx)(int dirfd, const char *path, int flags, unsigned mask, struct statx *info);
};

LinuxRecordCalls &RecordCalls();
LinuxRecordCalls RealRecordCalls();

} // namespace platform
