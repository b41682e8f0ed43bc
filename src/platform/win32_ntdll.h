// The few ntdll calls of the Windows back end, declared here as the driver kit documents them:
// kernel32 has no call that opens or renames a name relative to a directory handle, and the
// search must read through the same handle that the renames go through.
#pragma once

#include <windows.h>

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

struct NtFileDirectoryInformation {
  ULONG NextEntryOffset; // 0 for the last entry in the buffer
  ULONG FileIndex;
  LARGE_INTEGER CreationTime;
  LARGE_INTEGER LastAccessTime;
  LARGE_INTEGER LastWriteTime;
  LARGE_INTEGER ChangeTime;
  LARGE_INTEGER EndOfFile;
  LARGE_INTEGER AllocationSize;
  ULONG FileAttributes;
  ULONG FileNameLength; // bytes
  WCHAR FileName[1];
};

// FILE_INFORMATION_CLASS values.
constexpr int kFileDirectoryInformation = 1;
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

} // namespace platform
