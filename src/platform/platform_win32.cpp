// Windows only: the process as a whole: its start, code page, command line, error codes and
// texts, clock and exit; kernel32 calls with the few guards platform.h describes.
#include "platform/platform.h"
#include "platform/platform_win32.h"
#include "platform/win32_conversions.h"
#include "text/str255.h"

#include <windows.h>

#include <cstring>

namespace platform {

const DWORD kErrorNameTooLong = ERROR_FILENAME_EXCED_RANGE;
const DWORD kErrorShortWrite = ERROR_WRITE_FAULT;
const DWORD kErrorInvalidName = ERROR_INVALID_NAME;
const DWORD kErrorRefusedByVolume = ERROR_INVALID_NAME;
const DWORD kErrorTargetExists = ERROR_ALREADY_EXISTS;
const DWORD kErrorNoSource = ERROR_FILE_NOT_FOUND;

namespace {

// The process code page never changes while the process runs: StartPlatform reads it once, and
// every caller reads this copy.
CharRule processRule;

CharRule CodePageRule() {
  CharRule rule = {};
  rule.encoding = Encoding::kSingleByte;
  UINT codePage = ::GetACP();
  if (codePage == CP_UTF8) {
    rule.encoding = Encoding::kUtf8;
    return rule;
  }
  CPINFO info;
  if (!::GetCPInfo(codePage, &info) || info.MaxCharSize != 2)
    return rule;
  rule.encoding = Encoding::kDoubleByte;
  // Inclusive ranges of lead bytes, in pairs, ended by a pair of zeros.
  for (int i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i] != 0; i += 2) {
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b)
      rule.leadByte[b] = true;
  }
  return rule;
}

} // namespace

const CharRule &ProcessCharRule() { return processRule; }

void StartPlatform(int, char **) { processRule = CodePageRule(); }

const char *GetCommandLineA() { return ::GetCommandLineA(); }

DWORD GetLastError() { return ::GetLastError(); }

DWORD GetTickCount() { return ::GetTickCount(); }

void GetCharRule(CharRule &rule) { rule = processRule; }

// Well past the longest command line that the run reads (kStrBound bytes): a longer one is let
// through here, to be refused for its length.
constexpr size_t kExactLineBytes = 1024;

bool CommandLineIsExact() {
  // The system made the ANSI command line from the wide one with best-fit and default characters;
  // converting it again without them shows whether anything was put in for a missing character.
  const wchar_t *wide = ::GetCommandLineW();
  UINT codePage = ::GetACP();
  DWORD flags = codePage == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL usedDefault = FALSE;
  int n = ConvertToNarrow(codePage, flags, wide, -1, nullptr, 0, nullptr,
                          codePage == CP_UTF8 ? nullptr : &usedDefault);
  if (n <= 0 || usedDefault)
    return false;
  char exact[kExactLineBytes];
  if (static_cast<size_t>(n) > sizeof exact)
    return true; // refused for its length, which says more
  ConvertToNarrow(codePage, flags, wide, -1, exact, n, nullptr, nullptr);
  return std::strcmp(exact, ::GetCommandLineA()) == 0;
}

bool ShellExpandsMasks() { return false; }

void ExitProcess(unsigned status) { ::ExitProcess(status); }

void ErrorText(DWORD code, char *text, size_t size) {
  if (size == 0)
    return;
  if (const char *own = OwnErrorText(code)) {
    CopyBounded(own, text, size);
    return;
  }
  ::DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                               code, 0, text, static_cast<::DWORD>(size), nullptr);
  // The system ends its texts with a full stop and a line end; a message goes on after the text
  // (" (1 of 3 renamed)", "; nothing renamed"), so neither is kept.
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
    --n;
  if (n > 0 && text[n - 1] == '.')
    --n;
  if (n == 0) {
    char digits[kDecimalBytes];
    n = static_cast<::DWORD>(FormatDecimal(code, digits));
    if (n >= size)
      n = static_cast<::DWORD>(size - 1);
    std::memcpy(text, digits, n);
  }
  text[n] = '\0';
}

} // namespace platform
