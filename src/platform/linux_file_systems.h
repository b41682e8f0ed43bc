// Linux only: the file systems whose type the back end asks statfs for, by the magic numbers the
// kernel gives in f_type (linux/magic.h, and FUSE's and vboxsf's own).
#pragma once

namespace platform {

struct LinuxFileSystems {
  // Their renames refuse RENAME_NOREPLACE whatever is renamed.
  unsigned long nfs, v9fs, fuse, ecryptfs, vboxsf;
  // NTFS, through the kernel's ntfs3 or the older read-only ntfs.
  unsigned long ntfs3, ntfs;
  unsigned long overlay;
};

constexpr LinuxFileSystems kFileSystems = {
    0x6969, 0x01021997, 0x65735546, 0xf15f, 0x786f4256, 0x7366746e, 0x5346544e, 0x794c7630,
};

} // namespace platform
