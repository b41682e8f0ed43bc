#include "text/windows_mask.h"

#include "text/chars.h"

#include <cstring>

namespace {

const CharRule kUtf8 = {Encoding::kUtf8, {}};

// The longest translated mask matched: a 255-byte mask in UTF-8, every character made three bytes.
constexpr size_t kMaxMaskBytes = 3 * size_t{255};

// Marks the mask positions reachable from the marked ones without taking a character of the
// name; next is the name's next byte, or '\0' at its end. Every such step goes forward.
void AddEmptySteps(const char *mask, size_t length, bool *states, char next) {
  for (size_t k = 0; k < length;) {
    size_t step = CharLength(kUtf8, mask + k, length - k);
    char c = mask[k];
    if (states[k] && (c == '*' || c == kDosStar || (c == kDosQm && (next == '.' || next == '\0')) ||
                      (c == kDosDot && next == '\0')))
      states[k + step] = true;
    k += step;
  }
}

} // namespace

size_t TranslateWindowsMask(const char *mask, size_t length, bool verbatim, char *out) {
  size_t end = length;
  bool trailingDot = false;
  if (!verbatim) {
    // "*. " is "*" to the system: only a dot typed last asks for names without an extension.
    trailingDot = end > 0 && mask[end - 1] == '.';
    while (end > 0 && (mask[end - 1] == ' ' || mask[end - 1] == '.'))
      --end;
  } else if (end > 0 && mask[end - 1] == '.') {
    trailingDot = true;
    --end;
  }
  if (end == 3 && std::memcmp(mask, "*.*", 3) == 0) {
    out[0] = '*';
    return 1;
  }
  for (size_t i = 0; i < end; ++i) {
    char c = mask[i];
    char next = i + 1 < end ? mask[i + 1] : (trailingDot ? '.' : '\0');
    if (c == '?')
      c = kDosQm;
    else if (c == '*' && next == '.')
      c = kDosStar;
    else if (c == '.' && (next == '?' || next == '*'))
      c = kDosDot;
    out[i] = c;
  }
  return end;
}

bool WindowsMaskMatches(const char *mask, size_t maskLength, const char *name, size_t nameLength) {
  if (maskLength > kMaxMaskBytes)
    return false;
  // Which mask positions the name's characters so far can have led to.
  bool states[kMaxMaskBytes + 1] = {};
  bool next[kMaxMaskBytes + 1];
  states[0] = true;
  size_t lastDot = nameLength; // none
  for (size_t i = 0; i < nameLength; ++i) {
    if (name[i] == '.')
      lastDot = i;
  }
  for (size_t i = 0; i < nameLength;) {
    size_t charLength = CharLength(kUtf8, name + i, nameLength - i);
    const char *at = name + i;
    AddEmptySteps(mask, maskLength, states, *at);
    std::memset(next, 0, maskLength + 1);
    bool any = false;
    for (size_t k = 0; k < maskLength;) {
      size_t step = CharLength(kUtf8, mask + k, maskLength - k);
      if (states[k]) {
        char c = mask[k];
        bool stay = c == '*' || (c == kDosStar && i != lastDot);
        // kDosStar's run ends by taking the last dot ("<tmp" takes "n.tmp"); kDosQm takes a dot
        // that ends the name ("a?" takes "a.").
        bool advance = c == '?' || (c == kDosStar && i == lastDot) ||
                       (c == kDosQm && (*at != '.' || i + 1 == nameLength)) ||
                       (c == kDosDot && *at == '.') ||
                       (c != '*' && c != kDosStar && c != '?' && c != kDosQm && c != kDosDot &&
                        step == charLength && std::memcmp(mask + k, at, step) == 0);
        next[k] = next[k] || stay;
        next[k + step] = next[k + step] || advance;
        any = any || stay || advance;
      }
      k += step;
    }
    if (!any)
      return false;
    std::memcpy(states, next, maskLength + 1);
    i += charLength;
  }
  AddEmptySteps(mask, maskLength, states, '\0');
  return states[maskLength];
}
