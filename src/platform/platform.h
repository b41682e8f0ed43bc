// The operating-system calls the program makes, and nothing else: the kernel32 calls under their
// own names, and below them what the program needs beside those; the search's listing, a
// rename's leftovers, the directory's answers and the record's store have headers of their own.
//
// On Windows the back end keeps each call's promise through kernel32 and, where a name is opened
// or renamed relative to the run's directory handle or that directory is read, through ntdll
// (win32_ntdll.h), with the guards described below; on Linux the platform_linux*.cpp files give
// the same promises under the same names.
#pragma once

#include "platform/errors.h"
#include "text/chars.h"

#include <cstddef>
#include <cstdint>

namespace platform {

using HANDLE = void *;
using DWORD = uint32_t;
using BOOL = int;

constexpr DWORD STD_OUTPUT_HANDLE = static_cast<DWORD>(-11);
constexpr DWORD STD_ERROR_HANDLE = static_cast<DWORD>(-12);
constexpr DWORD INVALID_FILE_ATTRIBUTES = static_cast<DWORD>(-1);
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline HANDLE InvalidHandleValue() { return reinterpret_cast<HANDLE>(~static_cast<uintptr_t>(0)); }

// A whole path on Windows; the search's name and the mask handed to it both fit.
constexpr size_t kFindNameBytes = 260;

// Only the name of a search result is ever read.
struct WIN32_FIND_DATAA {
  char cFileName[kFindNameBytes];
};

// ---------------------------------------------------------------------------------------------
// The kernel32 calls, with the meaning the program relies on.
//
// Where the Linux layer differs from the real call:
// - GetCommandLineA joins argv with single blanks; an element holding a double quote goes in as it
//   is, an empty one or one holding a blank is wrapped in double quotes, any other goes in as it is.
//   The program path alone is always one word: each double quote in it goes in as a single quote
//   (the word rule has no escape for one), and it is then wrapped like any other element.
// - FindFirstFileA splits the mask after its last '/' (the directory "." when there is none). The
//   name part is a shell's pattern (match.h): '*', '?', bracket expressions and '\' escapes, in
//   characters as GetCharRule reads them (whole UTF-8 sequences), case-sensitively;
//   a name that starts with '.' matches only when the name part starts with a literal '.', as a
//   Linux shell reads a mask (".*" and ".b*" take ".bashrc"; "*", "?bashrc" and "*rc" do not), and
//   "." and ".." never match. "*.*" takes the names that hold a dot. Every kind of entry is yielded,
//   links unfollowed, in ascending byte order. A directory that cannot be read to
//   its end fails the search with the reason; an empty name part finds nothing.
// - MoveFileA never replaces an existing entry (renameat2 with RENAME_NOREPLACE). Where the file
//   system refuses that flag, a non-directory is linked under the new name, and the old name is
//   removed only once it is checked to be that same file; if another file has taken the old name
//   meanwhile, it stays, and the call fails with "the file changed during the rename". A file
//   system whose links do not share the file's identity fails the call before any change. Stop
//   signals wait until such a rename is over, and two processes' such renames in one directory
//   wait for each other (flock on the directory). After a failure the names the file is left with
//   are found by reading the directory. A directory is not moved at all.
// - FindFirstFileA never yields a name of that fallback's own (".cropname-" and 16 hex digits).
// - SetCurrentDirectoryA holds the directory itself (chdir), as Windows does.
// - GetFileAttributesA looks the name up without following a link (lstat), and tells only a
//   directory from anything else.
// - GetCommandLineA returns nullptr when the process had no memory to hold the line at start
//   (GetLastError then says so); Windows always has it.
// - WriteFile waits for a non-blocking descriptor to become writable instead of failing.
// - GetLastError returns errno values.
//
// On Windows:
// - FindFirstFileA reads every entry of the mask's directory (the run's directory, through the
//   handle that the renames use too, when the mask has no directory part of its own) and keeps
//   the names whose long name matches the name part as Windows' own search reads a mask, without
//   its short names (text/windows_mask.h: "a.*" finds "a", "*." the names without a dot), over
//   the upper case of both (the system's mapping, one UTF-16 unit for one, so that a letter above
//   U+FFFF keeps its case; no locale's rules) in UTF-8: '?' is one character in any code page, one
//   above U+FFFF too. The mask's trailing blanks and dots but one are dropped first, except where
//   the directory was named in the "\\?\" form.
//   The names are yielded as NTFS keeps them, whatever the volume: by their upper case, compared
//   in UTF-16 units (names equal but for case by their own UTF-16 units). A name the ANSI code
//   page cannot carry exactly is skipped and counted instead of coming back with best-fit or
//   replacement characters, which could name another existing file.
// - MoveFileA and GetFileAttributesA act on exactly the names given, converted without loss from
//   the process code page and opened relative to the run's directory handle, so that the system
//   drops no trailing dot or blank, reads no device name, and follows no path again: whatever
//   happens to the directory's path meanwhile, they act in the directory that was searched, and
//   no path length limits them. A name that cannot be converted, or that is empty, "." or "..",
//   or holds '\\', '/' or ':', fails without being tried. MoveFileA renames a link itself, never
//   replaces an entry and never copies one; a rename refused because another program holds the
//   file open is tried again for about half a second.
// - WriteFile to a console, and WriteErrorLine when standard error is one, show the bytes as text
//   of the process code page (WriteConsoleW), whatever the console's own code page; the bytes of
//   a character that a write cuts short are counted as written and shown with the next write.
// ---------------------------------------------------------------------------------------------

const char *GetCommandLineA();
HANDLE GetStdHandle(DWORD which);
BOOL WriteFile(HANDLE file, const void *buffer, DWORD count, DWORD *written, void *overlapped);
DWORD GetLastError();
BOOL MoveFileA(const char *existingName, const char *newName);
HANDLE FindFirstFileA(const char *mask, WIN32_FIND_DATAA *found);
BOOL FindNextFileA(HANDLE search, WIN32_FIND_DATAA *found);
BOOL FindClose(HANDLE search);
// Makes path the directory that every later search and rename is relative to. The directory is
// held for the rest of the run and not looked up by name again, so a path swapped for a link
// meanwhile changes nothing; on Windows it is also held open without delete sharing, so it
// cannot be renamed meanwhile. A path longer than MAX_PATH is opened in the "\\?\" form.
BOOL SetCurrentDirectoryA(const char *path);
// INVALID_FILE_ATTRIBUTES when the name cannot be looked up; GetLastError says why.
DWORD GetFileAttributesA(const char *name);
// Milliseconds from a fixed point, never going back.
DWORD GetTickCount();
[[noreturn]] void ExitProcess(unsigned status);

// ---------------------------------------------------------------------------------------------
// What the program needs of the platform beyond those calls.
// ---------------------------------------------------------------------------------------------

// Must run before any other call: hands the process arguments to the back end (Windows ignores
// them and reads its own command line, and reads the code page's character rule here).
void StartPlatform(int argc, char **argv);

// Whether a failed search or SetCurrentDirectoryA only found nothing (no such name or directory),
// which is an ordinary outcome, rather than failing to look.
bool SearchFoundNothing(DWORD code);
// Whether a failed GetFileAttributesA only found no entry of that name, rather than failing to look.
bool NoSuchEntry(DWORD code);

// How names are encoded: UTF-8 on Linux whatever the locale; on Windows the process code page.
// That is UTF-8 too from Windows 10 version 1903 on, because the executable's manifest
// (CropName.manifest) asks for it: the wide names of the system then all have an exact narrow
// form, and a mask or a new name reaches the system as typed. Older Windows ignores the manifest
// and keeps the locale's ANSI code page, single- or double-byte, whose guards are described
// above. Windows reads it once, in StartPlatform: the code page does not change while the
// process runs.
void GetCharRule(CharRule &rule);
// Whether handle is a terminal (a console on Windows) rather than a file or a pipe.
bool IsTerminal(HANDLE handle);

// Diagnostics: one line on standard error; the back end adds the line end. Failures are ignored,
// there being nowhere left to report them. A line goes out in one piece up to kErrorLineBytes,
// its line end included, and is cut beyond: room for a message whose two paths are shown escaped.
constexpr size_t kErrorLineBytes = 16384;
void WriteErrorLine(const char *text, size_t count);
// The system's text for an error code, or the program's own for a code of its own, NUL-terminated
// and cut to fit size bytes.
void ErrorText(DWORD code, char *text, size_t size);
// Number of leading bytes of mask that name its directory, separator included; 0 for none.
size_t DirectoryPartLength(const char *mask, size_t count);
// Whether name holds no character that the platform reads as a directory separator or a drive, so
// that a rename under it stays in its directory. Read in characters as the system reads them: in a
// double-byte code page the trail byte of a character can be 0x5C, and that is no backslash.
bool IsBareName(const char *name, size_t count);
// Bytes of a new name that the system stores: Windows drops trailing dots and blanks, and a name
// is listed as it will be; all of them on Linux.
size_t StoredNameLength(const char *name, size_t count);
// What ends every line on standard output: "\n" on Linux, "\r\n" on Windows, as each platform's
// own tools write and read lines.
const char *LineEnd();
// The name that begins every message: "cropname" on Linux, "CropName" on Windows, as the
// executable is called there.
const char *ProgramName();
// Whether the program's arguments came through a shell that expands masks before the program
// sees them, so that a word after the mask that is no option may be a name the mask matched: true
// on Linux; Windows hands over the command line as typed.
bool ShellExpandsMasks();
// Whether GetCommandLineA holds the command line exactly. Windows converts it into the ANSI code
// page with best-fit and default characters: a mask "Ŧ*" arrives as "T*" and names other files.
bool CommandLineIsExact();

} // namespace platform
