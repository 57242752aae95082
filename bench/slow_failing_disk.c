/* A slow failing disk for nbdkit: an image file served read-only, where a
 * read that touches a bad range waits `delay` ms and then fails with EIO, as
 * a dying drive does. Good reads are served at full speed. Requests are
 * served one at a time, like a single drive.
 *
 *   nbdkit cc bench/slow_failing_disk.c file=IMG bad=MAP delay=MS log=COUNTS [trace=TRACE]
 *   or: cc -O2 -fPIC -shared bench/slow_failing_disk.c -o slow_failing_disk.so
 *       nbdkit -r ./slow_failing_disk.so file=IMG bad=MAP delay=MS log=COUNTS
 *
 * bad=   a file of byte ranges, one per line, "OFFSET SIZE [STATUS]" (a
 *        ddrescue mapfile does: only lines whose status is not '+' are bad;
 *        a line without a status is bad), or an inline list
 *        "OFFSET+SIZE,OFFSET+SIZE". Numbers in decimal or 0x hex.
 * delay= milliseconds a failing read waits before failing (default 2000).
 * log=   file rewritten after every read with the counts served so far:
 *        "reads N\nfailed_reads N\nbytes_read N\nfailed_bytes N\n".
 * trace= optional file receiving one line per read: "OFFSET LENGTH ok|EIO".
 */

#define NBDKIT_API_VERSION 2
#include <nbdkit-plugin.h>

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

struct range {
  uint64_t offset, size;
};

static char *image_path;
static char *bad_arg;
static char *log_path;
static char *trace_path;
static unsigned delay_ms = 2000;

static int image_fd = -1;
static int log_fd = -1;
static FILE *trace_file;
static struct range *bad;
static size_t bad_count;

static uint64_t reads, failed_reads, bytes_read, failed_bytes;

static int add_range(uint64_t offset, uint64_t size) {
  if (size == 0) return 0;
  struct range *grown = realloc(bad, (bad_count + 1) * sizeof *bad);
  if (!grown) {
    nbdkit_error("out of memory");
    return -1;
  }
  bad = grown;
  bad[bad_count].offset = offset;
  bad[bad_count].size = size;
  bad_count++;
  return 0;
}

/* One line of a range file: "OFFSET SIZE [STATUS]"; other lines (comments,
 * the mapfile's current-position line "POS STATUS PASS") are skipped. */
static int parse_line(const char *line) {
  char *end;
  const char *p = line;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '#' || *p == '\n' || *p == '\0') return 0;
  uint64_t offset = strtoull(p, &end, 0);
  if (end == p) return 0;
  p = end;
  while (*p == ' ' || *p == '\t') p++;
  uint64_t size = strtoull(p, &end, 0);
  if (end == p) return 0; /* "POS STATUS PASS" */
  p = end;
  while (*p == ' ' || *p == '\t') p++;
  if (*p == '+') return 0;
  return add_range(offset, size);
}

static int load_bad(const char *arg) {
  struct stat st;
  if (stat(arg, &st) == 0) {
    FILE *f = fopen(arg, "r");
    if (!f) {
      nbdkit_error("%s: %m", arg);
      return -1;
    }
    char line[512];
    while (fgets(line, sizeof line, f))
      if (parse_line(line) == -1) {
        fclose(f);
        return -1;
      }
    fclose(f);
    return 0;
  }
  /* Inline: OFFSET+SIZE[,OFFSET+SIZE...] */
  const char *p = arg;
  while (*p) {
    char *end;
    uint64_t offset = strtoull(p, &end, 0);
    if (end == p || *end != '+') {
      nbdkit_error("bad=%s: neither a file nor OFFSET+SIZE,...", arg);
      return -1;
    }
    p = end + 1;
    uint64_t size = strtoull(p, &end, 0);
    if (end == p) {
      nbdkit_error("bad=%s: size missing", arg);
      return -1;
    }
    if (add_range(offset, size) == -1) return -1;
    p = end;
    if (*p == ',') p++;
  }
  return 0;
}

static int sdisk_config(const char *key, const char *value) {
  if (strcmp(key, "file") == 0) {
    free(image_path);
    image_path = nbdkit_realpath(value);
    return image_path ? 0 : -1;
  }
  if (strcmp(key, "bad") == 0) {
    free(bad_arg);
    bad_arg = strdup(value);
    return bad_arg ? 0 : -1;
  }
  if (strcmp(key, "delay") == 0) {
    char *end;
    unsigned long v = strtoul(value, &end, 10);
    if (end == value || *end) {
      nbdkit_error("delay=%s: not a number of milliseconds", value);
      return -1;
    }
    delay_ms = (unsigned)v;
    return 0;
  }
  if (strcmp(key, "log") == 0) {
    free(log_path);
    log_path = strdup(value);
    return log_path ? 0 : -1;
  }
  if (strcmp(key, "trace") == 0) {
    free(trace_path);
    trace_path = strdup(value);
    return trace_path ? 0 : -1;
  }
  nbdkit_error("unknown parameter %s", key);
  return -1;
}

static int sdisk_config_complete(void) {
  if (!image_path) {
    nbdkit_error("file=IMG is needed");
    return -1;
  }
  if (bad_arg && load_bad(bad_arg) == -1) return -1;
  return 0;
}

static void write_counts(void) {
  if (log_fd < 0) return;
  char text[160];
  int n = snprintf(text, sizeof text,
                   "reads %" PRIu64 "\nfailed_reads %" PRIu64 "\nbytes_read %" PRIu64 "\nfailed_bytes %" PRIu64 "\n",
                   reads, failed_reads, bytes_read, failed_bytes);
  /* Counts only grow, so the text never gets shorter: no truncation needed. */
  if (n > 0 && pwrite(log_fd, text, (size_t)n, 0) != n) nbdkit_debug("log write failed");
}

static int sdisk_get_ready(void) {
  image_fd = open(image_path, O_RDONLY | O_CLOEXEC);
  if (image_fd < 0) {
    nbdkit_error("%s: %m", image_path);
    return -1;
  }
  if (log_path) {
    log_fd = open(log_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) {
      nbdkit_error("%s: %m", log_path);
      return -1;
    }
    write_counts();
  }
  if (trace_path) {
    trace_file = fopen(trace_path, "w");
    if (!trace_file) {
      nbdkit_error("%s: %m", trace_path);
      return -1;
    }
  }
  return 0;
}

static void sdisk_unload(void) {
  write_counts();
  fprintf(stderr, "slow_failing_disk: reads %" PRIu64 " failed_reads %" PRIu64 "\n", reads, failed_reads);
  if (trace_file) fclose(trace_file);
  if (log_fd >= 0) close(log_fd);
  if (image_fd >= 0) close(image_fd);
  free(bad);
  free(image_path);
  free(bad_arg);
  free(log_path);
  free(trace_path);
}

static void *sdisk_open(int readonly) {
  (void)readonly;
  static int handle;
  return &handle;
}

static int64_t sdisk_get_size(void *handle) {
  (void)handle;
  struct stat st;
  if (fstat(image_fd, &st) == -1) {
    nbdkit_error("fstat: %m");
    return -1;
  }
  return st.st_size;
}

static int sdisk_can_write(void *handle) {
  (void)handle;
  return 0;
}

static int touches_bad(uint64_t offset, uint64_t count) {
  for (size_t i = 0; i < bad_count; i++)
    if (offset < bad[i].offset + bad[i].size && bad[i].offset < offset + count) return 1;
  return 0;
}

static int sdisk_pread(void *handle, void *buf, uint32_t count, uint64_t offset, uint32_t flags) {
  (void)handle;
  (void)flags;
  const int failing = touches_bad(offset, count);
  reads++;
  if (failing) {
    failed_reads++;
    failed_bytes += count;
  } else {
    bytes_read += count;
  }
  if (trace_file) {
    fprintf(trace_file, "%" PRIu64 " %" PRIu32 " %s\n", offset, count, failing ? "EIO" : "ok");
    fflush(trace_file);
  }
  write_counts();
  if (failing) {
    struct timespec wait = {delay_ms / 1000, (long)(delay_ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) == -1 && errno == EINTR) {
    }
    nbdkit_set_error(EIO);
    nbdkit_error("read of %" PRIu32 " bytes at %" PRIu64 " touches a bad range", count, offset);
    return -1;
  }
  char *out = buf;
  while (count > 0) {
    ssize_t got = pread(image_fd, out, count, (off_t)offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      nbdkit_error("pread: %m");
      return -1;
    }
    if (got == 0) {
      memset(out, 0, count); /* past the end: nbdkit never asks, but be safe */
      break;
    }
    out += got;
    count -= (uint32_t)got;
    offset += (uint64_t)got;
  }
  return 0;
}

/* One request at a time, like a single drive: a failing read holds up the
 * next one. */
#define THREAD_MODEL NBDKIT_THREAD_MODEL_SERIALIZE_ALL_REQUESTS

static struct nbdkit_plugin plugin = {
    .name = "slow-failing-disk",
    .version = "1.0",
    .longname = "slow failing disk (bench)",
    .description = "image file whose bad ranges fail slowly with EIO",
    .config = sdisk_config,
    .config_help = "file=IMG bad=MAP|OFFSET+SIZE,... delay=MS log=COUNTS [trace=TRACE]",
    .config_complete = sdisk_config_complete,
    .get_ready = sdisk_get_ready,
    .unload = sdisk_unload,
    .open = sdisk_open,
    .get_size = sdisk_get_size,
    .can_write = sdisk_can_write,
    .pread = sdisk_pread,
    .errno_is_preserved = 0,
};

NBDKIT_REGISTER_PLUGIN(plugin)
