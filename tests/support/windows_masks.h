// Masks as Windows' own search reads them, over two folders of names: the tables that both the
// matcher's unit test and the runs of CropName.exe under Wine check, so that the two cannot drift
// apart. Each row is what `dir` shows for the typed mask there, long names only.
#pragma once

#include <string>
#include <vector>

struct WindowsMaskCase {
  std::string mask; // as typed
  std::vector<std::string> found;
};

inline const std::vector<std::string> kWindowsMaskFolder = {
    "a", "a.", "ab", "ab.exe", "abcd.exe", "a.b.c", "b.txt", "n.tmp", "readme", "x.tmp.bak"};

inline const std::vector<WindowsMaskCase> kWindowsMaskCases = {
    // A trailing run of dots and blanks goes; only a dot typed last means "no extension".
    {"*. ", kWindowsMaskFolder},
    {"* . ", kWindowsMaskFolder},
    {"*.. ", kWindowsMaskFolder},
    {"*.", {"a", "a.", "ab", "readme"}},
    {"*. .", {"a", "a.", "ab", "readme"}},
    // '<' runs up to the last dot and may end by taking it; '>' takes a dot that ends the name.
    {"<tmp", {"n.tmp"}},
    {"<<", kWindowsMaskFolder},
    {"ab<exe", {"ab.exe", "abcd.exe"}},
    {"<", {"a", "a.", "ab", "readme"}},
    {">>", {"a", "a.", "ab"}},
    {"a?", {"a", "a.", "ab"}},
    {"?.?", {"a", "a."}},
    {"*.tmp", {"n.tmp"}},
    {"*.*", kWindowsMaskFolder},
};

// The second folder's rows list the names in the order the search yields them (NTFS order).
inline const std::vector<std::string> kWindowsOrderedMaskFolder = {
    "a", "ab", "abc", "a.txt", "ab.txt", "a.bc", "a.b", "axb1", "a.txt.bak", "b"};

inline const std::vector<WindowsMaskCase> kWindowsOrderedMaskCases = {
    {"a.*", {"a", "a.b", "a.bc", "a.txt", "a.txt.bak"}},
    {"a?", {"a", "ab"}},
    {"a?.txt", {"a.txt", "ab.txt"}},
    {"????", {"a", "ab", "abc", "axb1", "b"}},
    {"*.", {"a", "ab", "abc", "axb1", "b"}},
    {"*.txt", {"a.txt", "ab.txt"}},
    {"*.txt.", {"a.txt", "ab.txt"}},
    {"?.?", {"a", "a.b", "b"}},
    {"*.*", {"a", "a.b", "a.bc", "a.txt", "a.txt.bak", "ab", "ab.txt", "abc", "axb1", "b"}},
    {"*", {"a", "a.b", "a.bc", "a.txt", "a.txt.bak", "ab", "ab.txt", "abc", "axb1", "b"}},
    {"*.txt  ", {"a.txt", "ab.txt"}},
    {"*.b*", {"a.b", "a.bc", "a.txt.bak"}},
    {"a*.txt", {"a.txt", "ab.txt"}},
    {"*t", {"a.txt", "ab.txt"}},
    {"a.b", {"a.b"}},
    {"a<", {"a", "ab", "abc", "axb1"}},
    {"", {}},
};
