/* The least a program can do for one of the benchmark's jobs: enter the directory, read it, keep
 * the names that match the mask (byte-wise: '*' any run, '?' one byte), sort them, cut the first n
 * characters (UTF-8 lead bytes counted) and then the first occurrence of the cut text, write one
 * listing line each (built by copying, not formatted), rename each with RENAME_NOREPLACE, and
 * write the count. A name whose cut text is missing is renamed only when n > 0, with the leading
 * cut alone. Usage: minimal DIR MASK N [CUT] */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int compare(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The textbook loop: one resumption point, at the last '*' seen. */
static int matches(const char *mask, const char *name) {
  const char *star = NULL, *resume = NULL;
  while (*name != '\0') {
    if (*mask == '*') {
      star = ++mask;
      resume = name;
    } else if (*mask == '?' || (*mask != '\0' && *mask == *name)) {
      ++mask;
      ++name;
    } else if (star != NULL) {
      mask = star;
      name = ++resume;
    } else {
      return 0;
    }
  }
  while (*mask == '*')
    ++mask;
  return *mask == '\0';
}

static const char *skip_chars(const char *s, size_t n) {
  for (; n > 0 && *s != '\0'; --n)
    for (++s; (*s & 0xC0) == 0x80; ++s)
      ;
  return s;
}

int main(int argc, char **argv) {
  if (argc != 4 && argc != 5)
    return 1;
  const char *mask = argv[2], *cut = argc == 5 ? argv[4] : NULL;
  size_t lead = (size_t)atoi(argv[3]);
  size_t cutLength = cut != NULL ? strlen(cut) : 0;
  int every = strcmp(mask, "*.*") == 0;
  if (chdir(argv[1]) != 0)
    return 1;
  DIR *d = opendir(".");
  if (d == NULL)
    return 1;
  size_t count = 0, capacity = 64;
  char **names = malloc(capacity * sizeof *names);
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (!every && !matches(mask, e->d_name))
      continue;
    if (count == capacity)
      names = realloc(names, (capacity *= 2) * sizeof *names);
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
  qsort(names, count, sizeof *names, compare);
  char (*renamed)[256] = malloc((count + 1) * sizeof *renamed);
  size_t planned = 0;
  for (size_t i = 0; i < count; ++i) {
    const char *rest = skip_chars(names[i], lead);
    char *to = renamed[planned];
    strcpy(to, rest);
    char *at = cut != NULL ? strstr(to, cut) : NULL;
    if (at != NULL)
      memmove(at, at + cutLength, strlen(at + cutLength) + 1);
    else if (lead == 0)
      continue;
    names[planned++] = names[i];
    char line[600];
    size_t from = strlen(names[i]), into = strlen(to), n = 0;
    memcpy(line, names[i], from);
    memcpy(line + from, " => ", 4);
    memcpy(line + from + 4, to, into);
    memcpy(line + from + 4 + into, "\r\n", 2);
    n = from + into + 6;
    if (write(1, line, n) != (ssize_t)n)
      return 2;
  }
  for (size_t i = 0; i < planned; ++i)
    if (renameat2(AT_FDCWD, names[i], AT_FDCWD, renamed[i], RENAME_NOREPLACE) != 0)
      return 2;
  char line[64];
  int n = snprintf(line, sizeof line, "%zu files renamed.\r\n", planned);
  return write(1, line, (size_t)n) == n ? 0 : 2;
}
