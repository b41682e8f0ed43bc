// Linux only: what the run's directory will answer to renames there, which a run that only looks
// must know to say what the real run would meet, and the names a volume that keeps Windows' rules
// refuses. Asked of the file system, its type and the mount table, changing nothing there.
#include "platform/linux_file_systems.h"
#include "platform/linux_seam.h"
#include "platform/directory_answers.h"
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/capability.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

int RealStatfs(const char *path, struct statfs *info) { return ::statfs(path, info); }

LinuxVolumeCalls volumeCalls = {RealStatfs, "/proc/self/mountinfo"};

// The volume beneath the run's directory, asked once for every question below: its type 0, which
// none of them takes, where it cannot be asked.
struct statfs VolumeOfDirectory() {
  struct statfs volume = {};
  if (volumeCalls.statfs(".", &volume) != 0)
    volume.f_type = 0;
  return volume;
}

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether name begins with the letters of upper in any case.
bool SameLetters(const char *name, const char *upper) {
  for (; *upper != '\0'; ++name, ++upper) {
    if (FoldCase(*name) != FoldCase(*upper))
      return false;
  }
  return true;
}

} // namespace

LinuxVolumeCalls &VolumeCalls() { return volumeCalls; }

// ntfs3's rule: CON, NUL, AUX and PRN, and COM or LPT with a digit 1 to 9, alone or before a dot,
// in any case.
bool IsReservedDeviceName(const DirectoryAnswers &directory, const char *name, size_t count) {
  if (!directory.windowsNamesOnly)
    return false;
  bool three = count == 3 || (count > 3 && name[3] == '.');
  if (three && (SameLetters(name, "CON") || SameLetters(name, "NUL") || SameLetters(name, "AUX") ||
                SameLetters(name, "PRN")))
    return true;
  bool four = count == 4 || (count > 4 && name[4] == '.');
  return four && name[3] >= '1' && name[3] <= '9' &&
         (SameLetters(name, "COM") || SameLetters(name, "LPT"));
}

bool VolumeRefusesName(const DirectoryAnswers &directory, const char *name, size_t count) {
  if (!directory.windowsNamesOnly || count == 0)
    return false;
  for (size_t i = 0; i < count; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || std::strchr("\\/:*?<>|\"", c) != nullptr)
      return true;
  }
  return name[count - 1] == '.' || name[count - 1] == ' ';
}

namespace {

// File systems whose rename refuses RENAME_NOREPLACE whatever is renamed. No rename that changes
// nothing reaches a file system's own rename: the kernel answers every such call (a source that is
// not there, a target that is) before asking it. So the type tells. A FUSE file system refuses
// the flag unless its server implements it, which few do (bindfs, sshfs, ntfs-3g and unionfs-fuse
// do not).
bool RefusesNoReplace(const struct statfs &volume) {
  unsigned long type = static_cast<unsigned long>(volume.f_type);
  return type == kFileSystems.nfs || type == kFileSystems.v9fs || type == kFileSystems.fuse ||
         type == kFileSystems.ecryptfs || type == kFileSystems.vboxsf;
}

// The code the fallback gives for a directory, or 0 where the flag is taken. An empty name is never
// there, so this rename moves nothing whatever the file system does with it: a kernel without the
// call answers ENOSYS, one that checks the flag before the names EINVAL, any other ENOENT.
DWORD DirectoryRefusal(const struct statfs &volume) {
  if (RenameCalls().renameat2(AT_FDCWD, "", AT_FDCWD, "", RENAME_NOREPLACE) != 0 &&
      (errno == EINVAL || errno == ENOSYS))
    return static_cast<DWORD>(errno);
  return RefusesNoReplace(volume) ? EINVAL : 0;
}

// Root passes every permission check, but not a read-only mount, the immutable flag or the
// append-only flag; faccessat answers the first two as a rename would.
DWORD Unwritable() {
  if (faccessat(AT_FDCWD, ".", W_OK | X_OK, AT_EACCESS) != 0)
    return errno == EROFS ? 0 : static_cast<DWORD>(errno);
  struct statx info;
  if (statx(AT_FDCWD, ".", 0, STATX_TYPE, &info) == 0 &&
      (info.stx_attributes_mask & info.stx_attributes & STATX_ATTR_APPEND) != 0)
    return EPERM;
  return 0;
}

char OtherCase(char c) {
  if (c >= 'a' && c <= 'z')
    return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z')
    return static_cast<char>(c - 'A' + 'a');
  return c;
}

// Whether the directory lists name itself, as an entry of exactly those bytes.
bool Lists(const char *name) {
  DIR *dir = opendir(".");
  if (dir == nullptr)
    return true;
  bool listed = false;
  while (struct dirent *entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, name) == 0) {
      listed = true;
      break;
    }
  }
  closedir(dir);
  return listed;
}

// sample in the other case is found, and the directory lists no entry of that name (a hard link
// under the other case is found too, but it is listed). What is found is not compared with
// sample's own entry: FAT and exFAT through FUSE give each spelling an inode number of its own.
bool IgnoresCase(const char *sample) {
  char other[PATH_MAX];
  size_t length = std::strlen(sample);
  if (length >= sizeof other)
    return false;
  for (size_t i = 0; i <= length; ++i)
    other[i] = OtherCase(sample[i]);
  struct stat asOther;
  if (std::strcmp(sample, other) == 0 || lstat(other, &asOther) != 0)
    return false;
  return !Lists(other);
}

// CAP_FOWNER lets a process rename another user's entry in a sticky directory.
bool MayOverrideOwners() {
  struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  struct __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (syscall(SYS_capget, &header, data) != 0)
    return geteuid() == 0;
  return (data[CAP_TO_INDEX(CAP_FOWNER)].effective & CAP_TO_MASK(CAP_FOWNER)) != 0;
}

// In a sticky directory (as /tmp) that the user does not own and may not override, an entry of
// another user's cannot be renamed. A name that cannot be looked up is left to the lookups.
DWORD RefusedAsAnotherUsers(const char *name) {
  struct stat info;
  if (lstat(name, &info) != 0 || info.st_uid == geteuid())
    return 0;
  return EPERM;
}

bool Sticky() {
  struct stat info;
  return stat(".", &info) == 0 && (info.st_mode & S_ISVTX) != 0 && info.st_uid != geteuid() &&
         !MayOverrideOwners();
}

// Whether option is one of the comma-separated words of options (which ends at a blank or NUL).
bool HoldsOption(const char *options, const char *option) {
  size_t length = std::strlen(option);
  for (const char *at = options; *at != '\0' && *at != ' ';) {
    const char *end = at;
    while (*end != '\0' && *end != ' ' && *end != ',')
      ++end;
    if (static_cast<size_t>(end - at) == length && std::memcmp(at, option, length) == 0)
      return true;
    at = *end == ',' ? end + 1 : end;
  }
  return false;
}

// Whether a line of the mount table ("36 35 98:0 /root /mnt opts - type source superopts") is of
// device and type, with option among its mount or its volume's options.
bool MountLineHas(const char *line, const char *device, const char *type, const char *option) {
  const char *separator = std::strstr(line, " - ");
  if (separator == nullptr || std::strstr(line, device) == nullptr ||
      std::strstr(line, device) > separator)
    return false;
  const char *fsType = separator + 3;
  size_t typeLength = std::strlen(type);
  if (std::strncmp(fsType, type, typeLength) != 0 || fsType[typeLength] != ' ')
    return false;
  const char *source = fsType + typeLength + 1;
  const char *volumeOptions = std::strchr(source, ' ');
  if (volumeOptions != nullptr && HoldsOption(volumeOptions + 1, option))
    return true;
  // The mount's own options, the sixth field.
  const char *field = line;
  for (int i = 0; i < 5 && field != nullptr; ++i) {
    field = std::strchr(field, ' ');
    if (field != nullptr)
      ++field;
  }
  return field != nullptr && field < separator && HoldsOption(field, option);
}

// Whether the mount of the run's directory is of type and has option, read from the mount table
// by the directory's device.
bool MountHas(const char *type, const char *option) {
  struct stat info;
  if (stat(".", &info) != 0)
    return false;
  char device[32];
  snprintf(device, sizeof device, " %u:%u ", major(info.st_dev), minor(info.st_dev));
  int fd = open(volumeCalls.mountTable, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool has = false;
  char line[4096];
  size_t used = 0;
  for (;;) {
    ssize_t n = read(fd, line + used, sizeof line - 1 - used);
    if (n <= 0)
      break;
    used += static_cast<size_t>(n);
    line[used] = '\0';
    char *end;
    while ((end = std::strchr(line, '\n')) != nullptr) {
      *end = '\0';
      if (MountLineHas(line, device, type, option))
        has = true;
      size_t rest = used - static_cast<size_t>(end + 1 - line);
      std::memmove(line, end + 1, rest);
      used = rest;
      line[used] = '\0';
    }
    if (used == sizeof line - 1)
      used = 0; // a line longer than any mount's: not one to read
  }
  close(fd);
  return has;
}

// Whether the overlay the directory is on moves directories by redirecting them
// (redirect_dir=on).
bool OverlayRedirectsDirectories() { return MountHas("overlay", "redirect_dir=on"); }

// ntfs3 mounted with windows_names refuses, at each create and rename, a new name that Windows
// would refuse. Asked of the mount table only where the volume is NTFS at all, so that no other
// run reads it. ntfs-3g decides the same inside its server, where nothing shows it.
bool KeepsWindowsNames(const struct statfs &volume) {
  unsigned long type = static_cast<unsigned long>(volume.f_type);
  return (type == kFileSystems.ntfs3 || type == kFileSystems.ntfs) &&
         MountHas("ntfs3", "windows_names");
}

// overlayfs moves a directory of its lower layer only by redirecting it (EXDEV otherwise); one
// made in the upper layer moves, but nothing here tells the two apart, so every directory there
// is taken to be refused.
DWORD OverlayDirectoryRefusal(const struct statfs &volume) {
  if (static_cast<unsigned long>(volume.f_type) != kFileSystems.overlay ||
      OverlayRedirectsDirectories())
    return 0;
  return EXDEV;
}

void AskNames(const struct statfs &volume, const char *sample, DirectoryAnswers &answers) {
  answers = DirectoryAnswers{false, 0, 0, 0, false};
  answers.windowsNamesOnly = KeepsWindowsNames(volume);
  answers.ignoresCase = sample != nullptr && IgnoresCase(sample);
}

} // namespace

void AskDirectory(const char *sample, DirectoryAnswers &answers) {
  struct statfs volume = VolumeOfDirectory();
  AskNames(volume, sample, answers);
  struct statvfs mount;
  if (statvfs(".", &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0)
    answers.readOnly = EROFS;
  answers.unwritable = Unwritable();
  answers.directoryRefused = DirectoryRefusal(volume);
  if (answers.directoryRefused == 0)
    answers.directoryRefused = OverlayDirectoryRefusal(volume);
  if (Sticky())
    answers.entryRefused = RefusedAsAnotherUsers;
}

void AskDirectoryNames(const char *sample, DirectoryAnswers &answers) {
  AskNames(VolumeOfDirectory(), sample, answers);
}

bool SameEntryName(const DirectoryAnswers &directory, const char *a, const char *b) {
  if (!directory.ignoresCase)
    return std::strcmp(a, b) == 0;
  for (; *a != '\0' && FoldCase(*a) == FoldCase(*b); ++a, ++b) {
  }
  return FoldCase(*a) == FoldCase(*b);
}

} // namespace platform
