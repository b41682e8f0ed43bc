#include "platform/own_errors.h"

namespace platform {

const char *OwnErrorText(DWORD code) {
  switch (code) {
  case kOwnErrorEmptyName:
    return "the new name is empty";
  case kOwnErrorReservedName:
    return "the new name is a device name";
  case kOwnErrorFileChanged:
    return "the file changed during the rename";
  case kOwnErrorLinksNotShared:
    return "this file system cannot rename without replacing";
  case kOwnErrorWindowsName:
    return "the volume takes only names that Windows allows";
  default:
    return nullptr;
  }
}

} // namespace platform
