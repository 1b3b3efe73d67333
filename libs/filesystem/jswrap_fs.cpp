/*
 * The `fs` library: whole-file reads and writes, directory listing,
 * delete, make directory and status. Paths are host paths, relative to the
 * process's working directory. The "Sync" names are the same functions:
 * every call completes before it returns.
 *
 * Whole-file reads use the host descriptor directly, a heap buffer at a
 * time, waiting in short polls: an endless or never-ending source (a
 * device, a FIFO) stops with "Out of memory" or on Ctrl-C instead of
 * holding the interpreter for ever.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "jsfs.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

#define JSFS_READ_PIECE 65536
#define JSFS_POLL_MS 50

//@jsw library fs

/* Waits until fd has data or its end; false when interrupted first. */
static bool waitReadable(int fd) {
  for (;;) {
    struct pollfd p = {fd, POLLIN, 0};
    int ready = poll(&p, 1, JSFS_POLL_MS);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;
    if (jspIsInterrupted()) return false;
  }
}

#define JSFS_READ_OUT_OF_MEMORY (-1)

/* Appends everything fd gives to text; 0 at the end of the data or when
 * interrupted, else JSFS_READ_OUT_OF_MEMORY or the errno of a failed read.
 * The caller reports the failure once the text is freed, so that the
 * error itself finds room. */
static int readAll(int fd, JsVar *text) {
  std::vector<char> piece(JSFS_READ_PIECE);
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  int failure = 0;
  size_t total = 0;
  while (!failure && waitReadable(fd)) {
    ssize_t got = read(fd, piece.data(), piece.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failure = errno;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; i++) jsvStringIteratorAppend(&it, piece[(size_t)i]);
    total += (size_t)got;
    /* The iterator rests on the last character; it is gone when a block could not be had. */
    if (!it.var || jsvStringIteratorGetIndex(&it) + 1 != total || total > 0x7FFFFFFF)
      failure = JSFS_READ_OUT_OF_MEMORY;
  }
  jsvStringIteratorFree(&it);
  return failure;
}

/* A regular file read straight into one flat string of its size; null when
 * the size is unknown or no block run that long is free. */
static JsVar *readRegularFile(int fd, const struct stat &st) {
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > 0x7FFFFFFF) return 0;
  JsVar *text = jsvNewFlatStringOfLength((unsigned int)st.st_size);
  if (!text) return 0;
  char *data = jsvGetFlatStringPointer(text);
  size_t total = 0;
  while (total < (size_t)st.st_size) {
    ssize_t got = read(fd, data + total, (size_t)st.st_size - total);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    total += (size_t)got;
  }
  if (total == (size_t)st.st_size) return text;
  jsvUnLock(text);
  lseek(fd, 0, SEEK_SET);
  return 0;
}

//@jsw static fs readFile jsvar -> jsvar
//@jsw static fs readFileSync jsvar -> jsvar
JsVar *jswrap_fs_readFile(JsVar *path) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return 0;
  /* Opened without waiting for a FIFO's writer; the polls do the waiting. */
  int fd = open(pathText, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    if (fd >= 0) close(fd);
    jsfsReportError("Could not open file", "UNKNOWN");
    return 0;
  }
  JsVar *text = readRegularFile(fd, st);
  if (!text) {
    text = jsvNewFromEmptyString();
    int failure = text ? readAll(fd, text) : JSFS_READ_OUT_OF_MEMORY;
    if (failure) {
      jsvUnLock(text);
      text = 0;
      if (failure == JSFS_READ_OUT_OF_MEMORY)
        jsExceptionHere(JSET_ERROR, "Out of memory while reading %s", pathText);
      else
        jsExceptionHere(JSET_ERROR, "Could not read file %s : %s", pathText, strerror(failure));
    }
  }
  close(fd);
  if (text && jsvGetStringLength(text) == 0) {
    jsvUnLock(text);
    return 0;
  }
  return text;
}

static size_t writeToStream(const unsigned char *bytes, size_t length, void *context) {
  return fwrite(bytes, 1, length, (FILE *)context);
}

static bool writeOrAppendFile(JsVar *path, JsVar *data, bool append) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return false;
  struct stat st;
  if (stat(pathText, &st) == 0 && S_ISDIR(st.st_mode)) {
    jsfsReportError("Could not open file", "UNKNOWN");
    return false;
  }
  FILE *stream = fopen(pathText, append ? "a" : "w");
  if (!stream) {
    jsfsReportError("Could not open file", "UNKNOWN");
    return false;
  }
  size_t written = jsfsWriteData(data, writeToStream, stream);
  bool failed = ferror(stream) != 0;
  int error = errno;
  if (fclose(stream) != 0 && !failed) {
    failed = true;
    error = errno;
  }
  if (failed) {
    jsExceptionHere(JSET_ERROR, "Unable to write file %s : %s", pathText, strerror(error));
    return false;
  }
  return written > 0;
}

//@jsw static fs writeFile jsvar,jsvar -> bool
//@jsw static fs writeFileSync jsvar,jsvar -> bool
bool jswrap_fs_writeFile(JsVar *path, JsVar *data) { return writeOrAppendFile(path, data, false); }

//@jsw static fs appendFile jsvar,jsvar -> bool
//@jsw static fs appendFileSync jsvar,jsvar -> bool
bool jswrap_fs_appendFile(JsVar *path, JsVar *data) { return writeOrAppendFile(path, data, true); }

//@jsw static fs readdir jsvar -> jsvar
//@jsw static fs readdirSync jsvar -> jsvar
JsVar *jswrap_fs_readdir(JsVar *path) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return 0;
  DIR *dir = opendir(pathText[0] ? pathText : ".");
  if (!dir) return 0;
  JsVar *names = jsvNewEmptyArray();
  while (names) {
    struct dirent *entry = readdir(dir);
    if (!entry) break;
    JsVar *name = jsvNewFromString(entry->d_name);
    if (!name) {
      jsvUnLock(names);
      names = 0;
      break;
    }
    jsvArrayPushAndUnLock(names, name);
  }
  closedir(dir);
  return names;
}

//@jsw static fs unlink jsvar -> bool
//@jsw static fs unlinkSync jsvar -> bool
bool jswrap_fs_unlink(JsVar *path) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return false;
  if (remove(pathText) == 0) return true;
  jsfsReportError("Unable to delete file", "UNKNOWN");
  return false;
}

//@jsw static fs mkdir jsvar -> bool
//@jsw static fs mkdirSync jsvar -> bool
bool jswrap_fs_mkdir(JsVar *path) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return false;
  if (mkdir(pathText, 0777) == 0) return true;
  jsfsReportError("Unable to create the directory", "UNKNOWN");
  return false;
}

//@jsw static fs statSync jsvar -> jsvar
JsVar *jswrap_fs_stat(JsVar *path) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return 0;
  struct stat st;
  if (stat(pathText, &st) != 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      jsExceptionHere(JSET_ERROR, "Unable to stat %s : %s", pathText, strerror(errno));
    return 0;
  }
  JsVar *info = jsvNewObject();
  if (!info) return 0;
  jsvObjectSetChildAndUnLock(info, "size", jsvNewFromLongInteger((long long)st.st_size));
  jsvObjectSetChildAndUnLock(info, "dir", jsvNewFromBool(S_ISDIR(st.st_mode)));
  JsVar *mtime = jspNewObject(0, "Date");
  if (mtime) jsvObjectSetChildAndUnLock(mtime, "ms", jsvNewFromFloat((JsVarFloat)st.st_mtime * 1000.0));
  jsvObjectSetChildAndUnLock(info, "mtime", mtime);
  return info;
}
