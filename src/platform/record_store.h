// The store of the record of the last run, which an undo reads: files in a folder of the user's
// own, and the identities by which the record knows the files it names.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace platform {

// What a file or directory is, whatever its name, in parts that survive a rename and change
// with a new file under the same number. Linux: device and inode, and the birth time (statx)
// where the file system gives one; else, for anything but a directory, the size and the
// modification time instead, so that a file edited since is taken for another. Windows: the
// volume serial number, the file ID (the 128-bit FileIdInfo where the volume has one, as ReFS
// does, else the 64-bit index, fileHigh 0) and the creation time. Parts a platform does not
// record are 0; two identities are the same file only when every part is equal.
struct FileIdentity {
  uint64_t volume;
  uint64_t fileHigh;
  uint64_t file;
  uint64_t born;    // nanoseconds from 1970 on Linux, 100 ns units from 1601 on Windows; 0: none
  uint64_t size;    // with no birth time only
  uint64_t written; // with no birth time only: the modification time, as born
};

inline bool SameFile(const FileIdentity &a, const FileIdentity &b) {
  return a.volume == b.volume && a.fileHigh == b.fileHigh && a.file == b.file &&
         a.born == b.born && a.size == b.size && a.written == b.written;
}

// Each call below returns 0, or the code of its failure; NoSuchEntry tells a name that is not
// there.
//
// Finds the record's folder from the environment, and with make creates what is missing of it;
// every later record call acts in it. Linux: $XDG_STATE_HOME/cropname when XDG_STATE_HOME is an
// absolute path, else $HOME/.local/state/cropname when HOME is one, each folder it creates 0700;
// Windows: %LOCALAPPDATA%\CropName when LOCALAPPDATA is an absolute path. An environment that
// names no folder answers as a missing one.
DWORD OpenRecordFolder(bool make);
// Whether the environment names a folder for the record at all, so that a run that cannot be
// recorded can say which variable is the cause rather than that a file is missing.
bool RecordFolderNamed();
// The words that say which variables name no folder, read before " an absolute path": "neither
// XDG_STATE_HOME nor HOME is" on Linux, "LOCALAPPDATA is not" on Windows.
const char *RecordFolderVariables();
// Holds the folder for this process alone until UnlockRecordFolder, waiting for another that
// holds it: a run that moves records about never meets another one halfway (Linux: flock on the
// folder; Windows: LockFileEx on its file "lock").
DWORD LockRecordFolder();
void UnlockRecordFolder();
// Creates name in the folder, 0600, and writes count bytes into it: never an existing entry, never
// through a link (O_EXCL, O_NOFOLLOW). A file it could not write whole is removed again.
DWORD WriteRecordFile(const char *name, const void *bytes, size_t count);
// Renames from over to in the folder, replacing to as a whole (a link there is replaced, not
// followed).
DWORD ReplaceRecordFile(const char *from, const char *to);
// Gives the file from a second name, to, which must not exist: from stays what it is meanwhile.
DWORD LinkRecordFile(const char *from, const char *to);
// Writes count bytes over the file older, the user's own 0600 regular file of one link, and then
// swaps it with record in one step, so that record holds the bytes and older what record held:
// no file is made or freed. A failure where either is not there or older is not such a file, or
// the swap cannot be made (Linux: renameat2 RENAME_EXCHANGE; Windows, which has no swap, always),
// older's bytes then maybe written over but neither name changed.
DWORD WriteOverAndSwapRecordFiles(const char *older, const char *record, const void *bytes,
                                  size_t count);
// Whether a record read, and its folder, can have been written by this user alone. Linux: both
// owned by the user and writable by neither group nor others; Windows, whose ACLs the program does
// not read, always answers kTrusted.
enum class RecordTrust : uint8_t {
  kTrusted,
  kFolderForeign,   // the folder belongs to another user
  kFolderWritable,  // others may write in the folder
  kRecordForeign,   // the record belongs to another user
  kRecordWritable,  // others may write the record
};
// What ReadRecordFile read: how many bytes came, which file they came from, and whether that file
// can be trusted.
struct RecordFileRead {
  size_t count;
  FileIdentity identity;
  RecordTrust trust;
};
// Reads name into bytes, at most size. Only a regular file is read, and a link in its place is
// not followed.
DWORD ReadRecordFile(const char *name, void *bytes, size_t size, RecordFileRead &read);
// The identity of the file name in the folder, a link itself.
DWORD GetRecordFileIdentity(const char *name, FileIdentity &identity);
// Removes name from the folder; a link there is removed itself.
DWORD RemoveRecordFile(const char *name);
// The current directory's absolute path, ending in its separator, NUL-terminated; a failure when
// it does not fit size bytes.
DWORD GetCurrentDirectoryPath(char *path, size_t size);
// The identity of the current directory, as the searches and renames hold it (Windows: through
// the run's directory handle, not its path opened again), and of the entry name holds in it: a
// link itself, not what it leads to (statx with AT_SYMLINK_NOFOLLOW, which opens nothing;
// FILE_FLAG_OPEN_REPARSE_POINT and FILE_READ_ATTRIBUTES alone).
DWORD GetCurrentDirectoryIdentity(FileIdentity &identity);
DWORD GetEntryIdentity(const char *name, FileIdentity &identity);
// Whether name is one the program makes for a moment of its own and never keeps (Linux: the
// fallback's private names): a record that names one is forged. Never on Windows.
bool IsOwnPrivateName(const char *name);
// Whether name holds a character the system forbids in a file name (Windows: < > : " / \ | ? *
// and the bytes 1 to 31; Linux: '/').
bool HoldsForbiddenCharacter(const char *name, size_t count);

} // namespace platform
