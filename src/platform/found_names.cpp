#include "platform/found_names.h"

#include "platform/platform.h"

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

uint32_t requestedBound = 0;
uint32_t latestNotKept = 0;

// Below this much text, leftovers of pushed-out names are not worth a copy of the rest.
constexpr size_t kCompactFrom = 65536;

// Room for count more items of size in a block of room items; false when memory runs out.
bool Reserve(void *&block, size_t &room, size_t used, size_t count, size_t size, size_t first) {
  if (used + count <= room)
    return true;
  size_t grown = room == 0 ? first : room * 2;
  while (grown < used + count)
    grown *= 2;
  void *moved = std::realloc(block, grown * size);
  if (moved == nullptr)
    return false;
  block = moved;
  room = grown;
  return true;
}

const char *NameAt(const FoundNames &list, size_t i) { return list.text + list.slots[i].offset; }

bool Before(const FoundNames &list, size_t a, size_t b) {
  return std::strcmp(NameAt(list, a), NameAt(list, b)) < 0;
}

void Swap(FoundNames &list, size_t a, size_t b) {
  FoundNameSlot held = list.slots[a];
  list.slots[a] = list.slots[b];
  list.slots[b] = held;
}

void SiftUp(FoundNames &list, size_t i) {
  while (i > 0 && Before(list, (i - 1) / 2, i)) {
    Swap(list, (i - 1) / 2, i);
    i = (i - 1) / 2;
  }
}

void SiftDown(FoundNames &list, size_t i) {
  for (;;) {
    size_t greatest = i, left = 2 * i + 1, right = left + 1;
    if (left < list.count && Before(list, greatest, left))
      greatest = left;
    if (right < list.count && Before(list, greatest, right))
      greatest = right;
    if (greatest == i)
      return;
    Swap(list, i, greatest);
    i = greatest;
  }
}

// Under a bound, names pushed out leave their bytes behind: in a directory read in descending
// order (tmpfs lists the newest first) every name but the bound's worth would.
bool Compact(FoundNames &list) {
  if (list.textUsed < kCompactFrom || list.garbage < list.textUsed / 2)
    return true;
  char *text = static_cast<char *>(std::malloc(list.textRoom));
  if (text == nullptr)
    return false;
  size_t used = 0;
  for (size_t i = 0; i < list.count; ++i) {
    size_t length = std::strlen(NameAt(list, i)) + 1;
    std::memcpy(text + used, NameAt(list, i), length);
    list.slots[i].offset = used;
    used += length;
  }
  std::free(list.text);
  list.text = text;
  list.textUsed = used;
  list.garbage = 0;
  return true;
}

bool Store(FoundNames &list, const char *name, size_t length, size_t &offset) {
  void *text = list.text;
  if (!Reserve(text, list.textRoom, list.textUsed, length + 1, 1, 4096))
    return false;
  list.text = static_cast<char *>(text);
  std::memcpy(list.text + list.textUsed, name, length + 1);
  offset = list.textUsed;
  list.textUsed += length + 1;
  return true;
}

bool Append(FoundNames &list, const char *name, size_t length) {
  void *slots = list.slots;
  bool stored = Reserve(slots, list.slotRoom, list.count, 1, sizeof(FoundNameSlot), 64);
  list.slots = static_cast<FoundNameSlot *>(slots);
  size_t offset;
  if (!stored || !Store(list, name, length, offset))
    return false;
  list.slots[list.count++].offset = offset;
  return true;
}

int CompareSlots(const void *a, const void *b) {
  return std::strcmp(static_cast<const FoundNameSlot *>(a)->name,
                     static_cast<const FoundNameSlot *>(b)->name);
}

} // namespace

void KeepFirstNames(uint32_t count) { requestedBound = count; }

uint32_t NamesNotKept() { return latestNotKept; }

void StartFoundNames(FoundNames &list) {
  list = FoundNames{};
  list.bound = requestedBound;
  latestNotKept = 0;
}

bool AddFoundName(FoundNames &list, const char *name, size_t length) {
  // Outside the bound: the program never plans them, so they must not take the place of a name
  // it would.
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) {
    (length == 1 ? list.dot : list.dotDot) = true;
    return true;
  }
  if (list.bound == 0)
    return Append(list, name, length);
  if (list.count < list.bound) {
    if (!Append(list, name, length))
      return false;
    SiftUp(list, list.count - 1);
    return true;
  }
  ++list.notKept;
  if (std::strcmp(name, NameAt(list, 0)) > 0)
    return true;
  list.garbage += std::strlen(NameAt(list, 0)) + 1;
  size_t offset;
  if (!Compact(list) || !Store(list, name, length, offset))
    return false;
  list.slots[0].offset = offset;
  SiftDown(list, 0);
  return true;
}

bool SortFoundNames(FoundNames &list) {
  if ((list.dot && !Append(list, ".", 1)) || (list.dotDot && !Append(list, "..", 2)))
    return false;
  for (size_t i = 0; i < list.count; ++i)
    list.slots[i].name = list.text + list.slots[i].offset;
  if (list.count > 1)
    std::qsort(list.slots, list.count, sizeof *list.slots, CompareSlots);
  latestNotKept = list.notKept;
  return true;
}

const char *NextFoundName(FoundNames &list) {
  return list.next < list.count ? list.slots[list.next++].name : nullptr;
}

void FreeFoundNames(FoundNames &list) {
  std::free(list.slots);
  std::free(list.text);
  list = FoundNames{};
}

} // namespace platform
