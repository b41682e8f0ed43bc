/* The least work for one of the benchmark's jobs, done as cropname must do it: the yardstick.
 *
 * Reads the directory with getdents64 into one large buffer; keeps the names that match the mask
 * (its fixed ends tested first, then the literal runs between its stars; a name starting with '.'
 * only when the mask does; never "." or ".."); remembers a hash of every name it saw; keeps the
 * 1,024 names that come first in byte order by a bounded selection, counting the others; writes one
 * listing line per rename with one write each, LF ends; checks the plan before the first rename
 * (no new name held by an entry it saw, confirmed by a lookup, none given twice); writes the
 * record of the run for its undo, byte for byte cropname's, in one write to a file beside it that
 * is renamed into its place under a lock on the folder, the last record kept aside by a link
 * (each file by statx: device, inode and birth time, else size and modification time); renames
 * with renameat2
 * RENAME_NOREPLACE relative to the directory's descriptor and prints the count.
 *
 * Where the file system refuses RENAME_NOREPLACE (asked once, by the first rename), every file is
 * moved safely instead: pinned by an O_PATH descriptor, the new name linked from it, the old name
 * taken away under a private name chosen once per run, that name checked to be the file, then
 * dropped.
 *
 * A name is renamed when N > 0 (the first N characters cut, UTF-8 lead bytes counted, then the
 * first CUT removed where there is one) or when CUT is found. Masks hold literal bytes and '*';
 * one that holds '[' or '\\' is matched by fnmatch(3) in the C locale, after its literal head.
 * With -l it lists only: the same search, listing and plan check, then what the directory will
 * answer to the first rename, and "N files would be renamed."; no record, no rename.
 * With -u it undoes the recorded run, as cropname --undo does (see undo() below).
 * Usage: floor [-l] DIR MASK N [CUT], floor -u. Exit 0, or 2 when names were left out or anything
 * failed or was refused. */
#define _GNU_SOURCE
#include <dirent.h>
#include <endian.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/syscall.h>
#include <unistd.h>

#define KEEP 1024
#define READ_BYTES (1 << 20)
#define MAX_PARTS 16
#define SEEN_CAP (1ull << 20)

struct linux_dirent64 {
  uint64_t ino;
  int64_t off;
  unsigned short reclen;
  unsigned char type;
  char name[];
};

/* The name's NUL is in the record's last eight bytes. */
static size_t name_length(const struct linux_dirent64 *entry) {
  size_t room = entry->reclen - offsetof(struct linux_dirent64, name);
  size_t length = room > 8 ? room - 8 : 0;
  while (entry->name[length] != '\0')
    ++length;
  return length;
}

/* The mask's literal runs: head before the first '*', tail after the last, the rest between. */
static const char *part[MAX_PARTS];
static size_t partLength[MAX_PARTS];
static int parts, star, dotMask;
static size_t fixedLength;
static const char *globMask;   /* the mask, where it holds '[' or '\\' */
static size_t globHead;        /* its bytes before the first of '*', '?', '[', '\\' */

static int prepare_mask(const char *mask) {
  dotMask = mask[0] == '.';
  if (strpbrk(mask, "[\\") != NULL) {
    globMask = mask;
    globHead = strcspn(mask, "*?[\\");
    return 1;
  }
  star = strchr(mask, '*') != NULL;
  for (const char *p = mask;; ++p) {
    const char *end = strchrnul(p, '*');
    if (parts == MAX_PARTS || strchr(p, '?') != NULL)
      return 0;
    part[parts] = p;
    partLength[parts] = (size_t)(end - p);
    fixedLength += partLength[parts++];
    if (*end == '\0')
      return 1;
    p = end;
  }
}

static int matches(const char *name, size_t length) {
  if (globMask != NULL)
    return length >= globHead && memcmp(name, globMask, globHead) == 0 &&
           fnmatch(globMask, name, 0) == 0;
  if (!star)
    return length == partLength[0] && memcmp(name, part[0], length) == 0;
  size_t tail = partLength[parts - 1];
  if (length < fixedLength || memcmp(name, part[0], partLength[0]) != 0 ||
      memcmp(name + length - tail, part[parts - 1], tail) != 0)
    return 0;
  const char *at = name + partLength[0], *end = name + length - tail;
  for (int i = 1; i < parts - 1; ++i) {
    if (partLength[i] == 0)
      continue;
    const char *found = memmem(at, (size_t)(end - at), part[i], partLength[i]);
    if (found == NULL)
      return 0;
    at = found + partLength[i];
  }
  return 1;
}

/* Every name seen, as a Bloom filter of two bits a name: a hit is confirmed by a lookup. */
static uint64_t *seen;
static uint64_t seenMask;
static uint32_t *seenHashes; /* while the directory is read, where the filter is sized afterwards */
static size_t seenCount, seenRoom;
static int seenSizing; /* 1: sized by the count once the listing is read */

static uint64_t hash(const char *s, size_t length) {
  uint64_t h = length * 0x9E3779B97F4A7C15u;
  size_t i = 0;
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    memcpy(&w, s + i, 8);
    h = (h ^ w) * 0xBF58476D1CE4E5B9u;
    h ^= h >> 31;
  }
  for (; i < length; ++i)
    h = (h ^ (unsigned char)s[i]) * 0x94D049BB133111EBu;
  return h ^ (h >> 29);
}

static void set_bits(uint64_t h) {
  seen[(h & seenMask) >> 6] |= 1ull << (h & 63);
  uint64_t g = h >> 32;
  seen[(g & seenMask) >> 6] |= 1ull << (g & 63);
}

static int remember(uint64_t h) {
  if (!seenSizing) {
    set_bits(h);
    return 1;
  }
  if (seenCount == seenRoom) {
    seenRoom = seenRoom == 0 ? 1024 : seenRoom * 2;
    seenHashes = realloc(seenHashes, seenRoom * sizeof *seenHashes);
    if (seenHashes == NULL)
      return 0;
  }
  seenHashes[seenCount++] = (uint32_t)(h ^ h >> 32);
  return 1;
}

static int maybe_seen(uint64_t h) {
  if (seenSizing)
    h = (uint32_t)(h ^ h >> 32) * 0x9E3779B97F4A7C15u;
  uint64_t g = h >> 32;
  return (seen[(h & seenMask) >> 6] >> (h & 63) & 1) && (seen[(g & seenMask) >> 6] >> (g & 63) & 1);
}

/* cropname's size: sixteen bits a name, a power of two, at least 1,024 bits. By default the filter
 * is sized before the listing is read, from the most names the directory's size allows (an entry
 * takes at least 12 bytes on ext4, 20 on tmpfs), and capped at 1 Mbit, which keeps it in the
 * cache: at 1,000,000 names that measured faster than cropname's own size (FLOOR_SEEN=count, the
 * hashes kept while reading and the filter made after), though three in four planned names then
 * take a lookup. Sized from the directory alone, with no cap, it was slower still. */
static int size_seen(const struct stat *directory) {
  const char *sizing = getenv("FLOOR_SEEN");
  seenSizing = sizing != NULL && strcmp(sizing, "count") == 0;
  uint64_t names = seenSizing ? seenCount : (uint64_t)directory->st_size / 12;
  uint64_t bits = 1024;
  while (bits < names * 16 && (seenSizing || bits < SEEN_CAP))
    bits *= 2;
  free(seen);
  seen = calloc(bits / 64, sizeof *seen);
  seenMask = bits - 1;
  if (seen == NULL)
    return 0;
  for (size_t i = 0; i < seenCount; ++i)
    set_bits((uint64_t)seenHashes[i] * 0x9E3779B97F4A7C15u);
  free(seenHashes);
  seenHashes = NULL;
  return 1;
}

/* The kept names: up to twice KEEP in fixed cells; then the KEEP first are selected, the greatest
 * of them last, and a later name after it is only counted. A heap would take every name of a
 * directory listed in descending order (tmpfs lists the newest first) down its whole depth. */
struct held_name {
  char name[256];
};
static struct held_name cell[2 * KEEP];
static struct held_name *held[2 * KEEP];
static size_t kept;
static const char *greatest;

/* Leaves a[k] where byte order puts it, the names before it all smaller (Hoare's select). */
static void select_first(struct held_name **a, long n, long k) {
  long lo = 0, hi = n - 1;
  while (lo < hi) {
    const char *pivot = a[lo + (hi - lo) / 2]->name;
    long i = lo, j = hi;
    while (i <= j) {
      while (strcmp(a[i]->name, pivot) < 0)
        ++i;
      while (strcmp(a[j]->name, pivot) > 0)
        --j;
      if (i <= j) {
        struct held_name *swap = a[i];
        a[i++] = a[j];
        a[j--] = swap;
      }
    }
    if (k <= j)
      hi = j;
    else if (k >= i)
      lo = i;
    else
      return;
  }
}

/* The number of names left out by a selection. */
static long select_kept(void) {
  if (kept <= KEEP)
    return 0;
  select_first(held, (long)kept, KEEP - 1);
  long dropped = (long)(kept - KEEP);
  kept = KEEP;
  greatest = held[KEEP - 1]->name;
  return dropped;
}

static int by_bytes(const void *a, const void *b) {
  return strcmp((*(struct held_name *const *)a)->name, (*(struct held_name *const *)b)->name);
}

static const char *skip_chars(const char *s, size_t n) {
  for (; n > 0 && *s != '\0'; --n)
    for (++s; (*s & 0xC0) == 0x80; ++s)
      ;
  return s;
}

static int write_all(int fd, const char *bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return 0;
    bytes += n;
    count -= (size_t)n;
  }
  return 1;
}

/* The record of the run for its undo, in cropname's bytes: the header; the directory by its
 * identity (device, file high, inode, birth time, size, modification time: 16 lower-case
 * hexadecimal digits and a blank each) and its absolute path ending in '/'; the count; an entry
 * per rename in plan order, the file by its identity, the old and the new name each as its
 * decimal length, ':' and its bytes; "end". */
static char record[64 + (KEEP + 1) * (6 + 102 + 2 * (4 + 255) + 2)];
static int recordFolder = -1, previousKept, recorded;
static struct statx written; /* the record put in place */

/* Eight digits at once: each nibble spread to a byte of its own, the most significant first in
 * memory, then made ASCII ('a' to 'f' where the nibble plus 6 carries into the high half). */
static char *place_hex(char *at, uint64_t value) {
  for (int half = 0; half < 2; ++half, at += 8) {
    uint64_t x = (uint32_t)(value >> (32 - 32 * half));
    x = (x | x << 16) & 0x0000FFFF0000FFFFu;
    x = (x | x << 8) & 0x00FF00FF00FF00FFu;
    x = (x | x << 4) & 0x0F0F0F0F0F0F0F0Fu;
    x += 0x3030303030303030u + ((x + 0x0606060606060606u) >> 4 & 0x0101010101010101u) * 0x27;
    x = htobe64(x);
    memcpy(at, &x, 8);
  }
  *at = ' ';
  return at + 1;
}

/* A length or the count: at most four digits. */
static char *place_number(char *at, size_t value) {
  if (value >= 1000)
    *at++ = (char)('0' + value / 1000);
  if (value >= 100)
    *at++ = (char)('0' + value / 100 % 10);
  if (value >= 10)
    *at++ = (char)('0' + value / 10 % 10);
  *at++ = (char)('0' + value % 10);
  return at;
}

static char *place_bytes(char *at, const char *bytes, size_t length) {
  at = place_number(at, length);
  *at++ = ':';
  memcpy(at, bytes, length);
  return at + length;
}

static uint64_t nanoseconds(struct statx_timestamp t) {
  return (uint64_t)t.tv_sec * 1000000000u + t.tv_nsec;
}

/* The six numbers of an identity, as cropname reads them: nothing opened, only what they need. */
static char *place_identity(char *at, int dir, const char *name, int flags) {
  struct statx x;
  if (statx(dir, name, flags | AT_SYMLINK_NOFOLLOW,
            STATX_TYPE | STATX_INO | STATX_BTIME | STATX_SIZE | STATX_MTIME, &x) != 0)
    return NULL;
  int born = (x.stx_mask & STATX_BTIME) != 0, known = !born && !S_ISDIR(x.stx_mode);
  at = place_hex(at, (uint64_t)makedev(x.stx_dev_major, x.stx_dev_minor));
  at = place_hex(at, 0);
  at = place_hex(at, x.stx_ino);
  at = place_hex(at, born ? nanoseconds(x.stx_btime) : 0);
  at = place_hex(at, known ? x.stx_size : 0);
  return place_hex(at, known ? nanoseconds(x.stx_mtime) : 0);
}

/* Where the entries go; NULL when the run cannot be described (a path over 255 bytes). A relative
 * path is made absolute as cropname makes it: the working directory moved into it, then read. */
static char *record_head(int dir, const char *directory, size_t count) {
  char path[256 + 1];
  size_t length = strlen(directory);
  if (directory[0] != '/') {
    if (fchdir(dir) != 0 || getcwd(path, 255) == NULL)
      return NULL;
    directory = path;
    length = strlen(path);
  } else if (length > 255 || (length == 255 && directory[254] != '/')) {
    return NULL;
  }
  char *at = record;
  memcpy(at, "cropname last run 2\ndirectory ", 30);
  at = place_identity(at + 30, dir, "", AT_EMPTY_PATH);
  if (at == NULL)
    return NULL;
  int slash = directory[length - 1] != '/';
  at = place_bytes(at, directory, length + (size_t)slash);
  if (slash)
    at[-1] = '/';
  memcpy(at, "\nentries ", 9);
  at = place_number(at + 9, count);
  *at++ = '\n';
  return at;
}

/* A line per rename; NULL when the file's identity cannot be read. */
static char *record_entry(char *at, int dir, const struct held_name *file,
                          size_t fromLength, const char *to, size_t toLength) {
  memcpy(at, "entry ", 6);
  at = place_identity(at + 6, dir, file->name, 0);
  if (at == NULL)
    return NULL;
  at = place_bytes(at, file->name, fromLength);
  *at++ = ' ';
  at = place_bytes(at, to, toLength);
  *at++ = '\n';
  return at;
}

/* $XDG_STATE_HOME/cropname where that is absolute, else $HOME/.local/state/cropname; the folders
 * on the way made 0700 where missing, one by one as cropname makes them, the home itself never. */
static int open_record_folder(int make) {
  const char *state = getenv("XDG_STATE_HOME"), *base = getenv("HOME"), *below;
  size_t made = 0; /* where the folders that may be made begin */
  if (state != NULL && state[0] == '/') {
    base = state;
    below = "/cropname";
  } else {
    below = "/.local/state/cropname";
    made = base != NULL ? strlen(base) : 0;
  }
  char path[4096];
  size_t length = base != NULL ? strlen(base) : 0;
  if (base == NULL || base[0] != '/' || length + strlen(below) >= sizeof path)
    return -1;
  memcpy(path, base, length);
  strcpy(path + length, below);
  int folder = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0 || errno != ENOENT || !make)
    return folder;
  path[made] = '\0';
  folder = open(made == 0 ? "/" : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  path[made] = '/';
  for (char *at = path + made; folder >= 0 && *at != '\0';) {
    while (*at == '/')
      ++at;
    char *end = strchrnul(at, '/'), stop = *end;
    if (end == at)
      break;
    *end = '\0';
    int next = mkdirat(folder, at, 0700) == 0 || errno == EEXIST
                   ? openat(folder, at, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                   : -1;
    close(folder);
    folder = next;
    *end = stop;
    at = end;
  }
  return folder;
}

static int record_identity(struct statx *x) {
  return statx(recordFolder, "last-run", AT_SYMLINK_NOFOLLOW, STATX_INO | STATX_BTIME, x) == 0;
}

static int same_record(const struct statx *a, const struct statx *b) {
  if (a->stx_dev_major != b->stx_dev_major || a->stx_dev_minor != b->stx_dev_minor ||
      a->stx_ino != b->stx_ino)
    return 0;
  return (a->stx_mask & b->stx_mask & STATX_BTIME) == 0 ||
         (a->stx_btime.tv_sec == b->stx_btime.tv_sec &&
          a->stx_btime.tv_nsec == b->stx_btime.tv_nsec);
}

/* Before the first rename, under a lock on the folder: this record written beside, the last one
 * kept aside by a second name (put back when the first rename fails), this one renamed into its
 * place, so that an undo never reads half a record nor finds none. Where it cannot be written the
 * last record goes, and a line says so where even that fails. */
static void record_run(const char *bytes, size_t count) {
  recordFolder = open_record_folder(1);
  if (recordFolder < 0) {
    write_all(2, "floor: not recorded\n", 20);
    return;
  }
  int locked = flock(recordFolder, LOCK_EX) == 0;
  unlinkat(recordFolder, "last-run.new", 0);
  int fd = count > 0 && locked ? openat(recordFolder, "last-run.new",
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)
                               : -1;
  int whole = fd >= 0 && write_all(fd, bytes, count);
  if (fd >= 0 && close(fd) != 0)
    whole = 0;
  if (whole) {
    unlinkat(recordFolder, "last-run.previous", 0);
    previousKept = linkat(recordFolder, "last-run", recordFolder, "last-run.previous", 0) == 0;
    recorded = renameat(recordFolder, "last-run.new", recordFolder, "last-run") == 0 &&
               record_identity(&written);
  }
  if (!recorded) {
    unlinkat(recordFolder, "last-run.new", 0);
    if (unlinkat(recordFolder, "last-run", 0) != 0 && errno != ENOENT)
      write_all(2, "floor: not recorded\n", 20);
  }
  if (locked)
    flock(recordFolder, LOCK_UN);
}

/* A run that renamed nothing leaves the record that was there before, while its own is in place. */
static int failed_at(size_t i) {
  struct statx now;
  if (i == 0 && recorded && flock(recordFolder, LOCK_EX) == 0) {
    if (record_identity(&now) && same_record(&now, &written) &&
        (!previousKept ||
         renameat(recordFolder, "last-run.previous", recordFolder, "last-run") != 0))
      unlinkat(recordFolder, "last-run", 0);
    flock(recordFolder, LOCK_UN);
  }
  return 2;
}

static char privateName[32];
static int linkChecked;

/* The move for a file system without RENAME_NOREPLACE; nothing lost, doubled or hidden. */
static int move_by_link(int dir, const char *from, const char *to) {
  int fd = openat(dir, from, O_PATH | O_NOFOLLOW | O_CLOEXEC);
  struct stat file, got;
  if (fd < 0 || fstat(fd, &file) != 0 || S_ISDIR(file.st_mode))
    return 0;
  char self[32];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  int done = 0;
  if (linkat(AT_FDCWD, self, dir, to, AT_SYMLINK_FOLLOW) != 0)
    goto out;
  if (!linkChecked) {
    if (fstatat(dir, to, &got, AT_SYMLINK_NOFOLLOW) != 0 || got.st_ino != file.st_ino ||
        got.st_dev != file.st_dev) {
      unlinkat(dir, to, 0);
      goto out;
    }
    linkChecked = 1;
  }
  if (renameat(dir, from, dir, privateName) != 0)
    goto out;
  if (fstatat(dir, privateName, &got, AT_SYMLINK_NOFOLLOW) != 0 || got.st_ino != file.st_ino ||
      got.st_dev != file.st_dev) {
    /* Another file was swapped in under the old name: it gets that name back. */
    renameat2(dir, privateName, dir, from, RENAME_NOREPLACE);
    goto out;
  }
  done = unlinkat(dir, privateName, 0) == 0;
out:
  close(fd);
  return done;
}

/* The undo: the record read in one go, the directory known by its identity, its listing read once
 * for the record's names alone, so that no name needs a lookup to be known free; each entry
 * checked last first by the identity statx gives under its new name (else its old one), a name an
 * earlier step frees taken as free; then the listing lines, the renames back, the records removed
 * and the count. */
#define IDENTITY (6 * 17) /* six numbers of 16 hexadecimal digits, each with its blank */
struct undo_name {
  const char *name;
  size_t length;
  int listed, held; /* held: some entry has this name at this step of the undo */
};
static struct undo_name undoName[4 * KEEP]; /* the record's names by hash, open addressing */
static struct {
  const char *identity;        /* as recorded */
  struct undo_name *from, *to; /* the old name and the new one */
  int moves;
} undoEntry[KEEP];

static const char *take_text(const char **at, const char *end, size_t *length) {
  size_t n = 0;
  const char *p = *at;
  while (p < end && *p >= '0' && *p <= '9' && n < 1000)
    n = n * 10 + (size_t)(*p++ - '0');
  if (p == *at || p >= end || *p != ':' || (size_t)(end - p - 1) < n || n == 0 || n > 255)
    return NULL;
  *length = n;
  *at = p + 1 + n;
  return p + 1;
}

static const char *take_identity(const char **at, const char *end) {
  const char *identity = *at;
  if (end - identity < IDENTITY)
    return NULL;
  for (int i = 0; i < IDENTITY; ++i)
    if (i % 17 == 16 ? identity[i] != ' '
                     : !((identity[i] >= '0' && identity[i] <= '9') ||
                         (identity[i] >= 'a' && identity[i] <= 'f')))
      return NULL;
  *at += IDENTITY;
  return identity;
}

static int take_word(const char **at, const char *end, const char *word) {
  size_t n = strlen(word);
  if ((size_t)(end - *at) < n || memcmp(*at, word, n) != 0)
    return 0;
  *at += n;
  return 1;
}

static struct undo_name *undo_slot(const char *name, size_t length, int add) {
  size_t i = hash(name, length) & (4 * KEEP - 1);
  for (; undoName[i].name != NULL; i = (i + 1) & (4 * KEEP - 1))
    if (undoName[i].length == length && memcmp(undoName[i].name, name, length) == 0)
      return &undoName[i];
  if (!add)
    return NULL;
  undoName[i].name = name;
  undoName[i].length = length;
  return &undoName[i];
}

/* Whether the entry name is the recorded file: its identity read as the run wrote it. */
static int is_file(int dir, const char *name, int flags, const char *identity) {
  char now[IDENTITY];
  return place_identity(now, dir, name, flags) != NULL && memcmp(now, identity, IDENTITY) == 0;
}

static int undo(void) {
  int folder = open_record_folder(0);
  int fd = folder >= 0 ? openat(folder, "last-run", O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0)
    return 2;
  size_t size = 0;
  for (ssize_t n; (n = read(fd, record + size, sizeof record - size)) != 0; size += (size_t)n)
    if (n < 0 || size + (size_t)n == sizeof record)
      return 2;
  close(fd);
  const char *at = record, *end = record + size, *path, *directory;
  size_t length, count = 0;
  if (!take_word(&at, end, "cropname last run 2\ndirectory ") ||
      (directory = take_identity(&at, end)) == NULL ||
      (path = take_text(&at, end, &length)) == NULL || !take_word(&at, end, "\nentries "))
    return 2;
  for (; at < end && *at >= '0' && *at <= '9' && count <= KEEP; ++at)
    count = count * 10 + (size_t)(*at - '0');
  if (count > KEEP || !take_word(&at, end, "\n"))
    return 2;
  for (size_t i = 0; i < count; ++i) {
    const char *from, *to;
    size_t fromLength, toLength;
    if (!take_word(&at, end, "entry ") ||
        (undoEntry[i].identity = take_identity(&at, end)) == NULL ||
        (from = take_text(&at, end, &fromLength)) == NULL || !take_word(&at, end, " ") ||
        (to = take_text(&at, end, &toLength)) == NULL || !take_word(&at, end, "\n") ||
        memchr(from, '/', fromLength) != NULL || memchr(to, '/', toLength) != NULL)
      return 2;
    undoEntry[i].from = undo_slot(from, fromLength, 1);
    undoEntry[i].to = undo_slot(to, toLength, 1);
  }
  if (!take_word(&at, end, "end\n") || at != end || path[length - 1] != '/')
    return 2;
  /* Every name becomes a C string for the calls: its end is a separator in the record. */
  for (size_t i = 0; i < 4 * KEEP; ++i)
    if (undoName[i].name != NULL)
      ((char *)undoName[i].name)[undoName[i].length] = '\0';
  ((char *)path)[length] = '\0';
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || !is_file(dir, "", AT_EMPTY_PATH, directory))
    return 2;
  char *buffer = malloc(READ_BYTES);
  if (buffer == NULL)
    return 2;
  for (long got; (got = syscall(SYS_getdents64, dir, buffer, READ_BYTES)) != 0;) {
    if (got < 0)
      return 2;
    for (long at = 0; at < got;) {
      struct linux_dirent64 *entry = (struct linux_dirent64 *)(buffer + at);
      at += entry->reclen;
      struct undo_name *slot = undo_slot(entry->name, name_length(entry), 0);
      if (slot != NULL)
        slot->listed = slot->held = 1;
    }
  }
  size_t moves = 0;
  for (size_t i = count; i-- > 0;) {
    struct undo_name *from = undoEntry[i].from, *to = undoEntry[i].to;
    int hasNew = to->listed && is_file(dir, to->name, 0, undoEntry[i].identity);
    if (!hasNew && !(from->listed && is_file(dir, from->name, 0, undoEntry[i].identity)))
      return 2; /* renamed again or removed */
    if (hasNew) {
      if (from->held)
        return 2;
      to->held = 0;
      from->held = 1;
      undoEntry[i].moves = 1;
      ++moves;
    }
  }
  for (size_t i = count; i-- > 0;) {
    if (!undoEntry[i].moves)
      continue;
    char line[600];
    struct undo_name *from = undoEntry[i].from, *to = undoEntry[i].to;
    memcpy(line, to->name, to->length);
    memcpy(line + to->length, " => ", 4);
    memcpy(line + to->length + 4, from->name, from->length);
    line[to->length + 4 + from->length] = '\n';
    if (!write_all(1, line, to->length + from->length + 5))
      return 2;
  }
  for (size_t i = count; i-- > 0;)
    if (undoEntry[i].moves &&
        renameat2(dir, undoEntry[i].to->name, dir, undoEntry[i].from->name, RENAME_NOREPLACE) != 0)
      return 2;
  unlinkat(folder, "last-run", 0);
  unlinkat(folder, "last-run.previous", 0);
  char line[64];
  int n = snprintf(line, sizeof line, "%zu files renamed.\n", moves);
  return write_all(1, line, (size_t)n) ? 0 : 2;
}

/* What a list-only run asks the directory, once, so as to foretell the first rename: whether the
 * volume is read-only, the directory may be written, it is immutable or append-only, it folds the
 * case of ASCII letters (a planned name looked up in the other case), and in a sticky directory of
 * another owner whose every file is. */
static int would_refuse(int dir, const struct stat *info) {
  struct statfs volume;
  struct statx attributes;
  if (fstatfs(dir, &volume) != 0 || (volume.f_flags & ST_RDONLY) ||
      faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) != 0 ||
      statx(dir, "", AT_EMPTY_PATH, STATX_TYPE, &attributes) != 0 ||
      (attributes.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)))
    return 1;
  for (size_t i = 0; i < kept; ++i) {
    char other[256];
    const char *name = held[i]->name;
    size_t length = strlen(name), letters = 0;
    for (size_t j = 0; j <= length; ++j) {
      char c = name[j];
      letters += (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      other[j] = (char)(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    if (letters == 0)
      continue;
    struct stat one, two;
    if (fstatat(dir, name, &one, AT_SYMLINK_NOFOLLOW) != 0)
      return 1;
    if (fstatat(dir, other, &two, AT_SYMLINK_NOFOLLOW) == 0 && two.st_ino == one.st_ino)
      return 1;
    break;
  }
  if ((info->st_mode & S_ISVTX) && info->st_uid != geteuid())
    for (size_t i = 0; i < kept; ++i) {
      struct stat file;
      if (fstatat(dir, held[i]->name, &file, AT_SYMLINK_NOFOLLOW) != 0 || file.st_uid != geteuid())
        return 1;
    }
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "-u") == 0)
    return undo();
  int listOnly = argc > 1 && strcmp(argv[1], "-l") == 0;
  argc -= listOnly;
  argv += listOnly;
  if ((argc != 4 && argc != 5) || !prepare_mask(argv[2]))
    return 1;
  const char *cut = argc == 5 ? argv[4] : NULL;
  size_t lead = (size_t)atoi(argv[3]), cutLength = cut != NULL ? strlen(cut) : 0;
  int dir = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat info;
  if (dir < 0 || fstat(dir, &info) != 0)
    return 2;
  if (!size_seen(&info))
    return 2;
  char *buffer = malloc(READ_BYTES);
  for (size_t i = 0; i < 2 * KEEP; ++i)
    held[i] = &cell[i];
  if (buffer == NULL)
    return 2;
  long leftOut = 0;
  for (;;) {
    long got = syscall(SYS_getdents64, dir, buffer, READ_BYTES);
    if (got < 0)
      return 2;
    if (got == 0)
      break;
    for (long at = 0; at < got;) {
      struct linux_dirent64 *entry = (struct linux_dirent64 *)(buffer + at);
      at += entry->reclen;
      size_t length = name_length(entry);
      const char *name = entry->name;
      if (!remember(hash(name, length)))
        return 2;
      if (!matches(name, length) || (name[0] == '.' && !dotMask) ||
          (name[0] == '.' && (length == 1 || (length == 2 && name[1] == '.'))))
        continue;
      if (lead == 0 && memmem(name, length, cut, cutLength) == NULL)
        continue;
      if (greatest != NULL && strcmp(name, greatest) > 0) {
        ++leftOut;
        continue;
      }
      memcpy(held[kept++]->name, name, length + 1);
      if (kept == 2 * KEEP)
        leftOut += select_kept();
    }
  }
  leftOut += select_kept();
  if (seenSizing && !size_seen(&info))
    return 2;
  qsort(held, kept, sizeof *held, by_bytes);

  static char newName[KEEP][256];
  static uint64_t givenHash[KEEP];
  static uint32_t givenAt[2 * KEEP]; /* new names by hash: index + 1 */
  char *recordAt = kept > 0 && !listOnly ? record_head(dir, argv[1], kept) : NULL;
  for (size_t i = 0; i < kept; ++i) {
    const char *rest = skip_chars(held[i]->name, lead);
    size_t length = strlen(rest);
    char *to = newName[i];
    memcpy(to, rest, length + 1);
    char *at = cut != NULL ? memmem(to, length, cut, cutLength) : NULL;
    if (at != NULL) {
      memmove(at, at + cutLength, length - (size_t)(at - to) - cutLength + 1);
      length -= cutLength;
    }
    char line[600];
    size_t from = strlen(held[i]->name);
    memcpy(line, held[i]->name, from);
    memcpy(line + from, " => ", 4);
    memcpy(line + from + 4, to, length);
    line[from + 4 + length] = '\n';
    if (!write_all(1, line, from + length + 5))
      return 2;
    /* The plan check: a new name held by an entry, or given twice, refuses the run. */
    uint64_t h = hash(to, length);
    struct stat taken;
    if (length == 0 || (maybe_seen(h) && fstatat(dir, to, &taken, AT_SYMLINK_NOFOLLOW) == 0))
      return 2;
    givenHash[i] = h;
    size_t j = h & (2 * KEEP - 1);
    for (; givenAt[j] != 0; j = (j + 1) & (2 * KEEP - 1)) {
      size_t k = givenAt[j] - 1;
      if (givenHash[k] == h && strcmp(newName[k], to) == 0)
        return 2;
    }
    givenAt[j] = (uint32_t)i + 1;
    if (recordAt != NULL)
      recordAt = record_entry(recordAt, dir, held[i], from, to, length);
  }
  if (leftOut > 0) {
    char message[96];
    int n = snprintf(message, sizeof message,
                     "floor: %ld qualifying names left out: one run renames at most %d\n",
                     leftOut, KEEP);
    write_all(2, message, (size_t)n);
  }
  if (listOnly) {
    if (kept > 0 && would_refuse(dir, &info))
      return 2;
    char line[64];
    int n = snprintf(line, sizeof line, "%zu files would be renamed.\n", kept);
    return write_all(1, line, (size_t)n) && leftOut == 0 ? 0 : 2;
  }
  if (kept > 0) {
    size_t count = 0;
    if (recordAt != NULL) {
      memcpy(recordAt, "end\n", 4);
      count = (size_t)(recordAt + 4 - record);
    }
    record_run(record, count);
  }

  int noReplace = 1;
  for (size_t i = 0; i < kept; ++i) {
    if (noReplace && renameat2(dir, held[i]->name, dir, newName[i], RENAME_NOREPLACE) == 0)
      continue;
    if (noReplace && errno != EINVAL)
      return failed_at(i);
    if (noReplace) {
      uint64_t random;
      if (getrandom(&random, sizeof random, 0) != sizeof random)
        return failed_at(i);
      snprintf(privateName, sizeof privateName, ".floor-%016llx", (unsigned long long)random);
      noReplace = 0;
    }
    if (!move_by_link(dir, held[i]->name, newName[i]))
      return failed_at(i);
  }
  char line[64];
  int n = snprintf(line, sizeof line, "%zu files renamed.\n", kept);
  return write_all(1, line, (size_t)n) && leftOut == 0 ? 0 : 2;
}
