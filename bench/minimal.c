/* The least a program can do for the benchmark's job: read the directory, keep the names that
 * start with a prefix, sort them, write one listing line each, rename each with RENAME_NOREPLACE
 * after cutting its first n bytes, and write the count. Usage: minimal DIR PREFIX N */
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

int main(int argc, char **argv) {
  if (argc != 4)
    return 1;
  const char *dir = argv[1], *prefix = argv[2];
  size_t cut = (size_t)atoi(argv[3]), prefixLength = strlen(prefix);
  DIR *d = opendir(dir);
  if (d == NULL)
    return 1;
  size_t count = 0, capacity = 64;
  char **names = malloc(capacity * sizeof *names);
  struct dirent *e;
  while ((e = readdir(d)) != NULL) {
    if (strncmp(e->d_name, prefix, prefixLength) != 0)
      continue;
    if (count == capacity)
      names = realloc(names, (capacity *= 2) * sizeof *names);
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
  qsort(names, count, sizeof *names, compare);
  char line[1024], from[1024], to[1024];
  for (size_t i = 0; i < count; ++i) {
    int n = snprintf(line, sizeof line, "%s => %s\r\n", names[i], names[i] + cut);
    if (write(1, line, (size_t)n) != n)
      return 2;
  }
  for (size_t i = 0; i < count; ++i) {
    snprintf(from, sizeof from, "%s/%s", dir, names[i]);
    snprintf(to, sizeof to, "%s/%s", dir, names[i] + cut);
    if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0)
      return 2;
  }
  int n = snprintf(line, sizeof line, "%zu files renamed.\r\n", count);
  return write(1, line, (size_t)n) == n ? 0 : 2;
}
