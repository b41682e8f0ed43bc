// Windows only: the code-page conversions every part of the Windows back end makes, with the
// arguments of MultiByteToWideChar and WideCharToMultiByte. Built with
// CROPNAME_STRICT_CONVERSIONS, as the test builds are, they first refuse what Windows refuses for
// UTF-8 and GB18030 (the manifest makes the process code page 65001) and Wine lets through:
// - WideCharToMultiByte: flags other than 0 or WC_ERR_INVALID_CHARS fail with
//   ERROR_INVALID_FLAGS; a default character or the flag that says one was used, with
//   ERROR_INVALID_PARAMETER (UTF-7 and UTF-8 only);
// - MultiByteToWideChar: flags other than 0 or MB_ERR_INVALID_CHARS fail with ERROR_INVALID_FLAGS.
#pragma once

#include <windows.h>

namespace platform {

int ConvertToWide(::UINT codePage, ::DWORD flags, const char *bytes, int count, wchar_t *wide,
                  int units);
int ConvertToNarrow(::UINT codePage, ::DWORD flags, const wchar_t *wide, int units, char *bytes,
                    int size, const char *defaultChar, ::BOOL *usedDefault);

} // namespace platform
