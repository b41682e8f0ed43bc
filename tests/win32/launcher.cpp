// Test helper for Wine, in one of two modes:
//   launcher LINE_FILE PROGRAM  starts PROGRAM with the exact raw command line in LINE_FILE, which
//                               Wine would otherwise build from argv with its own quoting, and
//                               exits with the program's status. The line file is UTF-8 and goes
//                               in as UTF-16, as a Windows shell passes a typed line: the program's
//                               code page, not this one's, decides what its ANSI command line holds;
//   launcher move FROM TO       a second process that tries MoveFileA(FROM, TO) and exits 0 when
//                               it moved, else with the system's error code;
//   launcher hold FILE HELD GO  a second process that opens FILE without delete sharing, as an
//                               indexer or a virus scanner may, creates HELD once it holds it, and
//                               lets go once GO exists: exits 0 then, or 1 when it could not open
//                               FILE, 2 when GO did not come within half a minute.
#include <windows.h>

#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace {

int Move(const char *from, const char *to) {
  if (MoveFileA(from, to))
    return 0;
  DWORD code = GetLastError();
  return code == 0 || code > 255 ? 255 : static_cast<int>(code);
}

bool Exists(const char *path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int Hold(const char *path, const char *held, const char *go) {
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 1;
  HANDLE marker = CreateFileA(held, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (marker == INVALID_HANDLE_VALUE)
    return 1;
  CloseHandle(marker);
  int waited = 0;
  for (; !Exists(go) && waited < 30000; waited += 5)
    Sleep(5);
  CloseHandle(file);
  return Exists(go) ? 0 : 2;
}

// Wine sets some variables from its own prefix (LOCALAPPDATA among them), whatever the Linux
// environment says; CROPNAME_LAUNCH_NAME=value sets NAME for the program (an empty value removes it).
void SetLaunchEnvironment() {
  const wchar_t prefix[] = L"CROPNAME_LAUNCH_";
  const size_t prefixUnits = sizeof prefix / sizeof prefix[0] - 1;
  wchar_t *block = GetEnvironmentStringsW();
  static wchar_t assignment[32768];
  for (const wchar_t *at = block; at != nullptr && *at != L'\0'; at += wcslen(at) + 1) {
    if (wcsncmp(at, prefix, prefixUnits) != 0 || wcslen(at) >= 32768)
      continue;
    wcscpy(assignment, at + prefixUnits);
    wchar_t *equals = wcschr(assignment, L'=');
    if (equals == nullptr)
      continue;
    *equals = L'\0';
    SetEnvironmentVariableW(assignment, equals[1] == L'\0' ? nullptr : equals + 1);
  }
  FreeEnvironmentStringsW(block);
}

} // namespace

int main(int argc, char **argv) {
  if (argc == 4 && std::strcmp(argv[1], "move") == 0)
    return Move(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "hold") == 0)
    return Hold(argv[2], argv[3], argv[4]);
  if (argc != 3)
    return 120;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return 121;
  static char line[65536];
  DWORD length = 0;
  if (!ReadFile(file, line, sizeof line - 1, &length, nullptr))
    return 122;
  CloseHandle(file);
  line[length] = '\0';

  static wchar_t wideLine[65536];
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line, -1, wideLine, 65536) == 0)
    return 125;
  static wchar_t program[MAX_PATH];
  if (MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, program, MAX_PATH) == 0)
    return 125;

  SetLaunchEnvironment();
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(program, wideLine, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return 123;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 124;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}
