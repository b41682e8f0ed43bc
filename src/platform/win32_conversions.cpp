#include "platform/win32_conversions.h"

namespace platform {

namespace {

#if defined(CROPNAME_STRICT_CONVERSIONS)
constexpr UINT kGb18030 = 54936;

// The code page a conversion acts in, as the system resolves the names that stand for one.
UINT Resolved(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP)
    return ::GetACP();
  if (codePage == CP_OEMCP)
    return ::GetOEMCP();
  return codePage;
}

bool Refuse(DWORD code) {
  ::SetLastError(code);
  return true;
}
#endif

bool RefusedToWide([[maybe_unused]] UINT codePage, [[maybe_unused]] DWORD flags) {
#if defined(CROPNAME_STRICT_CONVERSIONS)
  UINT resolved = Resolved(codePage);
  if ((resolved == CP_UTF8 || resolved == kGb18030) && (flags & ~MB_ERR_INVALID_CHARS) != 0)
    return Refuse(ERROR_INVALID_FLAGS);
#endif
  return false;
}

bool RefusedToNarrow([[maybe_unused]] UINT codePage, [[maybe_unused]] DWORD flags,
                     [[maybe_unused]] const char *defaultChar,
                     [[maybe_unused]] const BOOL *usedDefault) {
#if defined(CROPNAME_STRICT_CONVERSIONS)
  UINT resolved = Resolved(codePage);
  if ((resolved == CP_UTF8 || resolved == kGb18030) && (flags & ~WC_ERR_INVALID_CHARS) != 0)
    return Refuse(ERROR_INVALID_FLAGS);
  if ((resolved == CP_UTF8 || resolved == CP_UTF7) &&
      (defaultChar != nullptr || usedDefault != nullptr))
    return Refuse(ERROR_INVALID_PARAMETER);
#endif
  return false;
}

} // namespace

int ConvertToWide(UINT codePage, DWORD flags, const char *bytes, int count, wchar_t *wide,
                  int units) {
  if (RefusedToWide(codePage, flags))
    return 0;
  return ::MultiByteToWideChar(codePage, flags, bytes, count, wide, units);
}

int ConvertToNarrow(UINT codePage, DWORD flags, const wchar_t *wide, int units, char *bytes,
                    int size, const char *defaultChar, BOOL *usedDefault) {
  if (RefusedToNarrow(codePage, flags, defaultChar, usedDefault))
    return 0;
  return ::WideCharToMultiByte(codePage, flags, wide, units, bytes, size, defaultChar,
                               usedDefault);
}

} // namespace platform
