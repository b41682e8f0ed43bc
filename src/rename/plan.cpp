#include "rename/plan.h"

#include "platform/platform.h"

bool RefusedBeforeRename(const PlanEntry &entry, uint32_t &code) {
  // A cut name may name another file; a name holding a separator would move the file into
  // another directory.
  if (entry.oldNameCut)
    code = platform::kErrorNameTooLong;
  else if (entry.newName.length == 0)
    code = platform::kErrorEmptyName;
  else if (!platform::IsBareName(entry.newName.bytes, entry.newName.length))
    code = platform::kErrorInvalidName;
  // Renamed to a device name, the file would be written into the device (a copy), or be lost.
  else if (platform::IsReservedDeviceName(entry.newName.bytes, entry.newName.length))
    code = platform::kErrorReservedName;
  else
    return false;
  return true;
}
