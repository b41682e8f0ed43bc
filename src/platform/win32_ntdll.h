// The few ntdll calls of the Windows back end, declared here as the driver kit documents them:
// kernel32 has no call that opens or renames a name relative to a directory handle, and the
// search must read through the same handle that the renames go through.
#pragma once

#include <windows.h>

#include <cstddef>

namespace platform {

using NtStatus = LONG;

inline bool NtSucceeded(NtStatus status) { return status >= 0; }

struct NtUnicodeString {
  USHORT Length;        // bytes, no terminating NUL
  USHORT MaximumLength; // bytes
  PWSTR Buffer;
};

struct NtObjectAttributes {
  ULONG Length;
  HANDLE RootDirectory;
  NtUnicodeString *ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};

struct NtIoStatusBlock {
  union {
    NtStatus Status;
    PVOID Pointer;
  };
  ULONG_PTR Information;
};

struct NtFileRenameInformation {
  BOOLEAN ReplaceIfExists;
  HANDLE RootDirectory;
  ULONG FileNameLength; // bytes
  WCHAR FileName[1];
};

// A directory entry with its short name (8.3), where the volume keeps one: empty where the long
// name is one itself, or the volume makes none.
struct NtFileBothDirectoryInformation {
  ULONG NextEntryOffset;
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength; // bytes
  ULONG EaSize;
  CCHAR ShortNameLength; // bytes
  WCHAR ShortName[12];
  WCHAR FileName[1];
};
static_assert(offsetof(NtFileBothDirectoryInformation, FileName) == 0x5E,
              "the layout the driver kit documents");

// FILE_INFORMATION_CLASS values.
constexpr int kFileBothDirectoryInformation = 3;
constexpr int kFileRenameInformation = 10;

constexpr ULONG kObjCaseInsensitive = 0x40;
// NtOpenFile's options.
constexpr ULONG kFileSynchronousIoNonalert = 0x20;
constexpr ULONG kFileOpenForBackupIntent = 0x4000;
constexpr ULONG kFileOpenReparsePoint = 0x200000;

constexpr NtStatus kStatusNoMoreFiles = static_cast<NtStatus>(0x80000006);
constexpr NtStatus kStatusNoSuchFile = static_cast<NtStatus>(0xC000000F);
constexpr NtStatus kStatusSharingViolation = static_cast<NtStatus>(0xC0000043);

extern "C" {
NtStatus NTAPI NtOpenFile(HANDLE *file, ACCESS_MASK access, NtObjectAttributes *attributes,
                          NtIoStatusBlock *io, ULONG shareAccess, ULONG openOptions);
NtStatus NTAPI NtSetInformationFile(HANDLE file, NtIoStatusBlock *io, PVOID information,
                                    ULONG length, int informationClass);
NtStatus NTAPI NtQueryDirectoryFile(HANDLE directory, HANDLE event, PVOID apcRoutine,
                                    PVOID apcContext, NtIoStatusBlock *io, PVOID information,
                                    ULONG length, int informationClass, BOOLEAN returnSingleEntry,
                                    NtUnicodeString *fileName, BOOLEAN restartScan);
NtStatus NTAPI NtClose(HANDLE handle);
ULONG NTAPI RtlNtStatusToDosError(NtStatus status);
}

// The search's one call that reads the directory, NtQueryDirectoryFile unless a test build puts a
// double in its place: one that answers as Windows may and Wine never does.
using QueryDirectoryCall = NtStatus(NTAPI *)(HANDLE directory, HANDLE event, PVOID apcRoutine,
                                             PVOID apcContext, NtIoStatusBlock *io,
                                             PVOID information, ULONG length,
                                             int informationClass, BOOLEAN returnSingleEntry,
                                             NtUnicodeString *fileName, BOOLEAN restartScan);
extern QueryDirectoryCall QueryDirectory;

} // namespace platform
