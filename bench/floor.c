/*
 * The floor of the benchmark: the work of one vektic run done with the
 * fewest system calls the job allows, and the same durability.
 *
 *   floor PATTERN_SUFFIX DEST_FOLDER LISTING [--temporary]
 *
 * Run in the inbound.  For every file whose name ends in PATTERN_SUFFIX
 * (".TIC"), in byte order of the names as vektic takes them: read the TIC
 * and find its "File " line.  If
 * that file is present, append a listing entry of three lines in one write,
 * copy the file to DEST_FOLDER through a 64 KiB buffer, carry its
 * modification time, fsync the copy and the folder, and erase the file and
 * the TIC; else erase the TIC.  The listing is not synced, as vektic does
 * not sync it either.  Exits 0 when every job went through, else 1.
 *
 * With --temporary each copy is written under a temporary name in
 * DEST_FOLDER and renamed over its name once it is synced, and the folder
 * is synced after the rename, as vektic does so that an earlier file of
 * the name stands until its replacement is whole: the same safety, in the
 * fewest calls.  Its time against the plain floor is what that safety
 * costs by itself.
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
static int through_temporary = 0;

static int ends_with(const char *name, const char *suffix) {
  size_t n = strlen(name), s = strlen(suffix);
  return n >= s && strcmp(name + n - s, suffix) == 0;
}

/* The value of the line that starts with `key`, cut at the line end, in
 * `value`; the TIC is in `text`. */
static int field(const char *text, const char *key, char *value, size_t room) {
  const char *line = strstr(text, key);
  if (line == NULL) return -1;
  line += strlen(key);
  size_t len = strcspn(line, "\r\n");
  if (len >= room) return -1;
  memcpy(value, line, len);
  value[len] = '\0';
  return 0;
}

static int read_tic(const char *tic, char *name, size_t room, char *desc, size_t desc_room) {
  int fd = open(tic, O_RDONLY);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n < 0) return -1;
  buffer[n] = '\0';
  if (field(buffer, "File ", name, room) != 0) return -1;
  if (field(buffer, "Desc ", desc, desc_room) != 0) desc[0] = '\0';
  return 0;
}

static int copy_file(const char *name, int source, const struct stat *st, int dest_dir) {
  char temporary[300];
  snprintf(temporary, sizeof temporary, ".floor-%s.tmp", name);
  const char *written = through_temporary ? temporary : name;
  int target = openat(dest_dir, written, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (target < 0) return -1;
  ssize_t n;
  off_t copied = 0;
  while ((n = read(source, buffer, sizeof buffer)) > 0) {
    if (write(target, buffer, (size_t)n) != n) break;
    copied += n;
  }
  struct timespec times[2] = {{0, UTIME_OMIT}, st->st_mtim};
  int ok = n == 0 && copied == st->st_size && futimens(target, times) == 0 && fsync(target) == 0;
  if (close(target) != 0) ok = 0;
  if (ok && through_temporary && renameat(dest_dir, temporary, dest_dir, name) != 0) ok = 0;
  return ok && fsync(dest_dir) == 0 ? 0 : -1;
}

static int by_name(const void *a, const void *b) {
  return strcmp(*(char *const *)a, *(char *const *)b);
}

/* The names of the folder that end in `suffix`, sorted; NULL-ended. */
static char **matching_names(const char *suffix) {
  DIR *dir = opendir(".");
  if (dir == NULL) return NULL;
  size_t count = 0, room = 1024;
  char **names = malloc(room * sizeof *names);
  struct dirent *entry;
  while (names != NULL && (entry = readdir(dir)) != NULL) {
    if (!ends_with(entry->d_name, suffix)) continue;
    if (count + 1 == room) names = realloc(names, (room *= 2) * sizeof *names);
    if (names != NULL) names[count++] = strdup(entry->d_name);
  }
  closedir(dir);
  if (names == NULL) return NULL;
  qsort(names, count, sizeof *names, by_name);
  names[count] = NULL;
  return names;
}

int main(int argc, char **argv) {
  if (argc < 4) return 1;
  through_temporary = argc > 4 && strcmp(argv[4], "--temporary") == 0;
  int dest_dir = open(argv[2], O_RDONLY | O_DIRECTORY);
  int listing = open(argv[3], O_WRONLY | O_CREAT | O_APPEND, 0644);
  char **tics = matching_names(argv[1]);
  if (dest_dir < 0 || listing < 0 || tics == NULL) return 1;
  /* The date of the entries, taken once. */
  char date[16];
  time_t now = time(NULL);
  strftime(date, sizeof date, "%m-%d-%y", localtime(&now));
  int failed = 0;
  char name[256], desc[256], line[1024];
  for (char **tic = tics; *tic != NULL; ++tic) {
    if (read_tic(*tic, name, sizeof name, desc, sizeof desc) == 0) {
      int source = open(name, O_RDONLY);
      struct stat st;
      if (source >= 0 && fstat(source, &st) == 0) {
        size_t cut = strlen(desc) > 45 ? 45 : strlen(desc);
        int len =
            snprintf(line, sizeof line,
                     "%-14s%7lld  %8s  .%.*s\r\n%31s| %s\r\n%31s| @X02_/ AREA: BENCH RCVD: %s\r\n",
                     name, (long long)st.st_size, date, (int)cut, desc, "", desc + cut, "", date);
        if (write(listing, line, (size_t)len) != len) return 1;
        int copied = copy_file(name, source, &st, dest_dir);
        close(source);
        if (copied != 0) {
          failed = 1;
          continue;
        }
        unlink(name);
      } else if (source >= 0) {
        close(source);
      }
    }
    unlink(*tic);
  }
  close(listing);
  return failed;
}
