#include "platform/linux_found_names.h"

#include "platform/platform.h"
#include "platform/search_request.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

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

uint64_t Head(const char *name, size_t length) {
  if (length >= 8) {
    uint64_t head;
    std::memcpy(&head, name, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return head;
#else
    return __builtin_bswap64(head);
#endif
  }
  uint64_t head = 0;
  for (size_t i = 0; i < 8; ++i)
    head = head << 8 | (i < length ? static_cast<unsigned char>(name[i]) : 0);
  return head;
}

// Byte order, by the heads first: equal heads that hold the end of a name are the same name.
// Names that share their heads mostly part soon after ("photo 1234 (copy).jpg"), so the rest is
// compared here rather than by a call.
bool Before(uint64_t aHead, const char *a, uint64_t bHead, const char *b) {
  if (aHead != bHead)
    return aHead < bHead;
  if ((aHead & 0xFF) == 0)
    return false;
  size_t i = 8;
  while (a[i] == b[i] && a[i] != '\0')
    ++i;
  return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
}

bool Append(FoundNames &list, const char *name, size_t length) {
  void *slots = list.slots;
  void *text = list.text;
  // Room for a plan's worth of names at first: each growth moves every name held.
  bool room = Reserve(slots, list.slotRoom, list.count, 1, sizeof(FoundNameSlot), 1024) &&
              Reserve(text, list.textRoom, list.textUsed, length + 1, 1, 32768);
  list.slots = static_cast<FoundNameSlot *>(slots);
  list.text = static_cast<char *>(text);
  if (!room)
    return false;
  std::memcpy(list.text + list.textUsed, name, length + 1);
  list.slots[list.count].offset = list.textUsed;
  list.slots[list.count].head = Head(name, length);
  ++list.count;
  list.textUsed += length + 1;
  return true;
}

// Keeps the bound first of the names held and gives back the others' text. Done once twice the
// bound is held rather than with a heap as each name comes: in a directory read in descending
// order (tmpfs lists the newest first) every name would go the heap's whole depth, while here it
// costs one comparison with the greatest kept name and its share of a selection.
bool KeepBound(FoundNames &list) {
  if (list.count <= list.bound)
    return true;
  const char *text = list.text;
  std::nth_element(list.slots, list.slots + list.bound - 1, list.slots + list.count,
                   [text](const FoundNameSlot &a, const FoundNameSlot &b) {
                     return Before(a.head, text + a.offset, b.head, text + b.offset);
                   });
  for (size_t i = list.bound; i < list.count; ++i)
    NoteNameNotKept(*list.notKept, NameAt(list, i), std::strlen(NameAt(list, i)));
  list.count = list.bound;
  void *spare = list.spare;
  if (!Reserve(spare, list.spareRoom, 0, list.textUsed, 1, 4096))
    return false;
  char *into = static_cast<char *>(spare);
  size_t used = 0;
  for (size_t i = 0; i < list.count; ++i) {
    size_t length = std::strlen(NameAt(list, i)) + 1;
    std::memcpy(into + used, NameAt(list, i), length);
    list.slots[i].offset = used;
    used += length;
  }
  list.spare = list.text;
  list.text = into;
  size_t room = list.spareRoom;
  list.spareRoom = list.textRoom;
  list.textRoom = room;
  list.textUsed = used;
  list.selected = true;
  return true;
}

} // namespace

void StartFoundNames(FoundNames &list, const SearchRequest &request, NamesNotKept &notKept) {
  list = FoundNames{};
  list.bound = request.keepFirst;
  list.request = &request;
  list.notKept = &notKept;
}

bool AddFoundName(FoundNames &list, const char *name, size_t length) {
  // Outside the bound: the program never plans them, so they must not take the place of a name
  // it would.
  if (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))) {
    (length == 1 ? list.dot : list.dotDot) = true;
    return true;
  }
  if (!Qualifies(*list.request, name, length))
    return true;
  // After a selection the greatest kept name is the last; a name after it can never be kept.
  const FoundNameSlot *greatest = list.selected ? &list.slots[list.bound - 1] : nullptr;
  if (greatest != nullptr &&
      Before(greatest->head, list.text + greatest->offset, Head(name, length), name)) {
    NoteNameNotKept(*list.notKept, name, length);
    return true;
  }
  if (!Append(list, name, length))
    return false;
  return list.bound == 0 || list.count < 2 * list.bound || KeepBound(list);
}

bool SortFoundNames(FoundNames &list) {
  if (list.bound != 0 && !KeepBound(list))
    return false;
  size_t names = list.count;
  if ((list.dot && !Append(list, ".", 1)) || (list.dotDot && !Append(list, "..", 2)))
    return false;
  for (size_t i = 0; i < list.count; ++i)
    list.slots[i].name = list.text + list.slots[i].offset;
  auto before = [](const FoundNameSlot &a, const FoundNameSlot &b) {
    return Before(a.head, a.name, b.head, b.name);
  };
  auto after = [&before](const FoundNameSlot &a, const FoundNameSlot &b) { return before(b, a); };
  // A file system may list names in order, or in reverse (tmpfs lists the newest first, so names
  // made in order come back reversed): one pass tells, and such a list is not sorted again.
  FoundNameSlot *first = list.slots;
  FoundNameSlot *last = list.slots + names;
  if (!std::is_sorted(first, last, before)) {
    if (std::is_sorted(first, last, after))
      std::reverse(first, last);
    else
      std::sort(first, last, before);
  }
  // "." and "..", held after the names, go to their places.
  for (FoundNameSlot *dot = last; dot != list.slots + list.count; ++dot)
    std::rotate(std::upper_bound(first, dot, *dot, before), dot, dot + 1);
  list.request = nullptr;
  list.notKept = nullptr;
  return true;
}

const char *NextFoundName(FoundNames &list) {
  return list.next < list.count ? list.slots[list.next++].name : nullptr;
}

void FreeFoundNames(FoundNames &list) {
  std::free(list.slots);
  std::free(list.text);
  std::free(list.spare);
  list = FoundNames{};
}

} // namespace platform
