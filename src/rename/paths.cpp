#include "rename/paths.h"

#include "platform/platform.h"

#include <cstring>

Str255 SearchMask(const Str255 &mask) {
  Str255 result;
  for (int32_t i = 0; i < mask.length; ++i) {
    if (mask.bytes[i] != '"')
      result.bytes[result.length++] = mask.bytes[i];
  }
  return result;
}

Str255 DirectoryPart(const Str255 &searchMask) {
  size_t length = platform::DirectoryPartLength(searchMask.bytes, searchMask.length);
  return Copy(searchMask, 1, static_cast<int32_t>(length));
}

Str255 NamePart(const Str255 &searchMask) {
  size_t length = platform::DirectoryPartLength(searchMask.bytes, searchMask.length);
  return Copy(searchMask, static_cast<int32_t>(length) + 1, searchMask.length);
}

bool NamesDirectoryItself(const Str255 &name) {
  return (name.length == 1 && name.bytes[0] == '.') ||
         (name.length == 2 && name.bytes[0] == '.' && name.bytes[1] == '.');
}

size_t JoinPath(const Str255 &directory, const Str255 &name, char *path) {
  std::memcpy(path, directory.bytes, directory.length);
  std::memcpy(path + directory.length, name.bytes, name.length);
  size_t length = directory.length + name.length;
  path[length] = '\0';
  return length;
}
