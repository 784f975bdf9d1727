/*
 * The floor of the benchmark: the work of one vektic run done with the
 * fewest system calls the job allows, and the same durability.
 *
 *   floor PATTERN_SUFFIX DEST_FOLDER LISTING
 *
 * Run in the inbound.  For every file whose name ends in PATTERN_SUFFIX
 * (".TIC"), in directory order: read the TIC, find its "File " line, and if
 * that file is present append a listing entry, copy it to DEST_FOLDER with a
 * 64 KiB buffer, carry its modification time, fsync the copy and the
 * folder, and erase the file and the TIC; else erase the TIC.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static char buffer[65536];

static int ends_with(const char *name, const char *suffix) {
  size_t n = strlen(name), s = strlen(suffix);
  return n >= s && strcmp(name + n - s, suffix) == 0;
}

/* The value of the "File " line, cut at the line end. */
static int announced_name(const char *tic, char *name, size_t room) {
  int fd = open(tic, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n < 0) return -1;
  buffer[n] = '\0';
  char *line = strstr(buffer, "File ");
  if (line == NULL) return -1;
  line += 5;
  size_t len = strcspn(line, "\r\n");
  if (len >= room) return -1;
  memcpy(name, line, len);
  name[len] = '\0';
  return 0;
}

static int copy_file(const char *name, int source, const struct stat *st, int dest_dir) {
  int target = openat(dest_dir, name, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (target < 0) return -1;
  ssize_t n;
  while ((n = read(source, buffer, sizeof buffer)) > 0) {
    if (write(target, buffer, (size_t)n) != n) return -1;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, st->st_mtim};
  futimens(target, times);
  if (fsync(target) != 0) return -1;
  close(target);
  return fsync(dest_dir);
}

int main(int argc, char **argv) {
  if (argc < 4) return 1;
  int dest_dir = open(argv[2], O_RDONLY | O_DIRECTORY);
  int listing = open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
  DIR *dir = opendir(".");
  if (dest_dir < 0 || listing < 0 || dir == NULL) return 2;
  struct dirent *entry;
  char name[256], line[512];
  while ((entry = readdir(dir)) != NULL) {
    if (!ends_with(entry->d_name, argv[1])) continue;
    if (announced_name(entry->d_name, name, sizeof name) == 0) {
      int source = open(name, O_RDONLY);
      struct stat st;
      if (source >= 0 && fstat(source, &st) == 0) {
        int len = snprintf(line, sizeof line, "%-14s%7lld  %8s  .%s\r\n", name,
                           (long long)st.st_size, "12-22-26", "Description");
        if (write(listing, line, (size_t)len) != len) return 3;
        if (copy_file(name, source, &st, dest_dir) != 0) return 4;
        close(source);
        unlink(name);
      } else if (source >= 0) {
        close(source);
      }
    }
    unlink(entry->d_name);
  }
  closedir(dir);
  close(listing);
  return 0;
}
