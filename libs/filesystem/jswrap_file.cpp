/*
 * File objects (K.openFile, read, write, seek, skip, close, pipe), the
 * table of open host streams behind their handles, the SD-card calls, and
 * the path and error helpers the fs library shares.
 *
 * Every open File is listed in the hidden root's "FSopen" so that a reset
 * closes them all. Reads and writes go through one heap buffer of
 * JSFS_PIECE bytes; nothing is sized by the caller on the stack.
 */
#include <errno.h>
#include <string.h>

#include <vector>

#include "jsflags.h"
#include "jsfs.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

#define JSFS_PIECE 4096
#define JSFS_RECORD_NAME "\xFF" "FSd"
#define JSFS_OPEN_LIST "FSopen"

/* ------------------------------------------------------------ helpers */

void jsfsReportError(const char *message, const char *reason) {
  jsExceptionHere(JSET_ERROR, "%s : %s", message, reason);
}

bool jsfsGetPathString(char *out, JsVar *path) {
  out[0] = 0;
  if (!path) return true;
  JsVar *text = jsvAsString(path);
  if (!text) return false;
  size_t length = jsvGetStringLength(text);
  bool ok = length <= JSFS_PATH_MAX;
  if (!ok) {
    jsExceptionHere(JSET_ERROR, "File path too long\n");
  } else {
    jsvGetString(text, out, JSFS_PATH_MAX + 1);
    ok = strlen(out) == length;
    if (!ok) jsExceptionHere(JSET_ERROR, "File path contains a NUL character");
  }
  jsvUnLock(text);
  return ok;
}

size_t jsfsWriteData(JsVar *data, size_t (*write)(const unsigned char *bytes, size_t length, void *context),
                     void *context) {
  if (!data) return 0;
  std::vector<unsigned char> piece;
  piece.reserve(JSFS_PIECE);
  size_t written = 0;
  bool stopped = false;
  auto flush = [&]() {
    size_t n = write(piece.data(), piece.size(), context);
    written += n;
    stopped = n < piece.size();
    piece.clear();
  };
  if (jsvIsArray(data) || jsvIsArrayBuffer(data)) {
    JsvIterator it;
    jsvIteratorNew(&it, data, JSIF_EVERY_ARRAY_ELEMENT);
    while (!stopped && jsvIteratorHasElement(&it)) {
      piece.push_back((unsigned char)jsvIteratorGetIntegerValue(&it));
      jsvIteratorNext(&it);
      if (piece.size() == JSFS_PIECE || !jsvIteratorHasElement(&it)) flush();
    }
    jsvIteratorFree(&it);
    return written;
  }
  /* Anything else is written as its text, as print would show it. */
  JsVar *text = jsvAsString(data);
  JsvStringIterator it;
  jsvStringIteratorNew(&it, text, 0);
  while (!stopped && jsvStringIteratorHasChar(&it)) {
    piece.push_back((unsigned char)jsvStringIteratorGetChar(&it));
    jsvStringIteratorNext(&it);
    if (piece.size() == JSFS_PIECE || !jsvStringIteratorHasChar(&it)) flush();
  }
  jsvStringIteratorFree(&it);
  jsvUnLock(text);
  return written;
}

/* ------------------------------------------------------- stream table */

/* Slot i holds a host stream and the generation it was opened in; a
 * handle is (generation << 16) | (i + 1), so 0 never names a stream. */
typedef struct {
  FILE *stream;
  uint16_t generation;
} JsfsSlot;

static std::vector<JsfsSlot> openStreams;
static uint16_t nextGeneration = 1;

static uint32_t slotOpen(FILE *stream) {
  size_t i = 0;
  while (i < openStreams.size() && openStreams[i].stream) i++;
  if (i == openStreams.size()) {
    if (i >= 0xFFFF) return 0;
    openStreams.push_back({0, 0});
  }
  uint16_t generation = nextGeneration++;
  if (nextGeneration == 0) nextGeneration = 1;
  openStreams[i] = {stream, generation};
  return ((uint32_t)generation << 16) | (uint32_t)(i + 1);
}

static FILE *slotStream(uint32_t handle) {
  size_t i = (handle & 0xFFFF);
  if (i == 0 || i > openStreams.size()) return 0;
  const JsfsSlot &slot = openStreams[i - 1];
  return slot.generation == (handle >> 16) ? slot.stream : 0;
}

/* Closes the stream behind handle; false when fclose reported an error. */
static bool slotClose(uint32_t handle) {
  FILE *stream = slotStream(handle);
  if (!stream) return true;
  openStreams[(handle & 0xFFFF) - 1] = {0, 0};
  return fclose(stream) == 0;
}

/* ------------------------------------------------------------- records */

static bool fileGet(JsFile *file, JsVar *fileVar) {
  JsVar *record = jsvIsObject(fileVar) ? jsvObjectGetChild(fileVar, JSFS_RECORD_NAME, 0) : 0;
  bool ok = jsvIsFlatString(record) && jsvGetStringLength(record) == sizeof(JsFileData);
  if (ok) {
    memcpy(&file->data, jsvGetFlatStringPointer(record), sizeof(JsFileData));
    file->fileVar = fileVar;
  }
  jsvUnLock(record);
  return ok;
}

static void fileSet(JsFile *file) {
  JsVar *record = jsvObjectGetChild(file->fileVar, JSFS_RECORD_NAME, 0);
  if (jsvIsFlatString(record)) memcpy(jsvGetFlatStringPointer(record), &file->data, sizeof(JsFileData));
  jsvUnLock(record);
}

/* The stream of an open file whose mode has one of the modeBits, or null. */
static FILE *fileStream(JsFile *file, JsVar *fileVar, uint32_t modeBits) {
  if (!fileGet(file, fileVar) || file->data.state != FS_OPEN || !(file->data.mode & modeBits)) return 0;
  return slotStream(file->data.handle);
}

static JsVar *getOpenList(bool create) {
  return jsvObjectGetChild(execInfo.hiddenRoot, JSFS_OPEN_LIST, create ? (JsVarFlags)JSV_ARRAY : (JsVarFlags)0);
}

/* Closes an open file; false when the host reported an error on close. */
static bool fileClose(JsFile *file) {
  if (file->data.state != FS_OPEN) return true;
  bool ok = slotClose(file->data.handle);
  file->data.handle = 0;
  file->data.state = FS_CLOSED;
  fileSet(file);
  JsVar *list = getOpenList(false);
  JsVar *index = list ? jsvGetIndexOf(list, file->fileVar, true) : 0;
  if (index) jsvRemoveChild(list, index);
  jsvUnLock2(index, list);
  return ok;
}

/* ------------------------------------------------------------ K calls */

static FileMode modeFromString(const char *mode) {
  if (!strcmp(mode, "r")) return FM_READ;
  if (!strcmp(mode, "a") || !strcmp(mode, "w")) return FM_WRITE;
  if (!strcmp(mode, "w+")) return FM_READ_WRITE;
  return FM_NONE;
}

static JsVar *openFile(JsVar *path, const char *mode) {
  char pathText[JSFS_PATH_MAX + 1];
  if (!jsfsGetPathString(pathText, path)) return 0;
  FileMode fileMode = modeFromString(mode);
  if (fileMode == FM_NONE) return 0;
  JsVar *fileVar = jspNewObject(0, "File");
  JsVar *record = fileVar ? jsvNewFlatStringOfLength(sizeof(JsFileData)) : 0;
  if (!record) {
    jsvUnLock(fileVar);
    return 0;
  }
  jsvObjectSetChildAndUnLock(fileVar, JSFS_RECORD_NAME, record);
  JsFile file;
  file.fileVar = fileVar;
  file.data = {0, FT_FILE, fileMode, FS_NONE};
  FILE *stream = fopen(pathText, mode);
  if (stream) {
    file.data.handle = slotOpen(stream);
    if (!file.data.handle) fclose(stream);
  }
  if (!file.data.handle) {
    fileSet(&file);
    jsfsReportError("Could not open file", "UNKNOWN");
    jsvUnLock(fileVar);
    return 0;
  }
  file.data.state = FS_OPEN;
  fileSet(&file);
  JsVar *list = getOpenList(true);
  if (list) jsvArrayPush(list, fileVar);
  jsvUnLock(list);
  return fileVar;
}

//@jsw static K openFile jsvar,jsvar -> jsvar
JsVar *jswrap_K_openFile(JsVar *path, JsVar *mode) {
  if (!path) {
    jsExceptionHere(JSET_ERROR, "Path is undefined");
    return 0;
  }
  char modeText[3] = "r";
  if (mode) {
    JsVar *text = jsvAsString(mode);
    size_t length = text ? jsvGetStringLength(text) : 0;
    if (length > 2) length = 0;
    if (text) jsvGetString(text, modeText, sizeof(modeText));
    if (length == 0) modeText[0] = 0;
    jsvUnLock(text);
  }
  return openFile(path, modeText);
}

//@jsw static K connectSDCard jsvar -> void
void jswrap_K_connectSDCard(JsVar *spi) {
  (void)spi;
  jsExceptionHere(JSET_ERROR, "Unimplemented on Linux");
}

//@jsw static K unmountSD - -> void
//@jsw kill jswrap_file_kill
void jswrap_file_kill(void) {
  JsVar *list = getOpenList(false);
  if (!list) return;
  JsVar *fileVar;
  while ((fileVar = jsvSkipNameAndUnLock(jsvArrayPop(list)))) {
    JsFile file;
    if (fileGet(&file, fileVar) && file.data.state == FS_OPEN) {
      slotClose(file.data.handle);
      file.data.handle = 0;
      file.data.state = FS_CLOSED;
      fileSet(&file);
    }
    jsvUnLock(fileVar);
  }
  jsvUnLock(list);
}

/* --------------------------------------------------------- File methods */

//@jsw method File read this,int -> jsvar
JsVar *jswrap_file_read(JsVar *parent, JsVarInt length) {
  JsFile file;
  FILE *stream = fileStream(&file, parent, FM_READ);
  if (!stream || length <= 0) return 0;
  std::vector<char> piece((size_t)length < JSFS_PIECE ? (size_t)length : JSFS_PIECE);
  JsVar *result = 0;
  JsvStringIterator it;
  size_t total = 0;
  bool outOfMemory = false;
  while (total < (size_t)length) {
    size_t want = (size_t)length - total;
    if (want > piece.size()) want = piece.size();
    size_t got = fread(piece.data(), 1, want, stream);
    if (got == 0) break;
    if (!result) {
      result = jsvNewFromEmptyString();
      if (!result) {
        outOfMemory = true;
        break;
      }
      jsvStringIteratorNew(&it, result, 0);
    }
    for (size_t i = 0; i < got; i++) jsvStringIteratorAppend(&it, piece[i]);
    total += got;
    /* The iterator rests on the last character; it is gone when a block could not be had. */
    outOfMemory = !it.var || jsvStringIteratorGetIndex(&it) + 1 != total;
    if (outOfMemory || got < want || jspIsInterrupted()) break;
  }
  if (result) jsvStringIteratorFree(&it);
  if (outOfMemory) {
    jsvUnLock(result);
    jsExceptionHere(JSET_ERROR, "Out of memory");
    return 0;
  }
  return result;
}

static size_t writeToStream(const unsigned char *bytes, size_t length, void *context) {
  return fwrite(bytes, 1, length, (FILE *)context);
}

//@jsw method File write this,jsvar -> int
JsVarInt jswrap_file_write(JsVar *parent, JsVar *data) {
  JsFile file;
  FILE *stream = fileStream(&file, parent, FM_WRITE);
  if (!stream) return 0;
  size_t total = jsfsWriteData(data, writeToStream, stream);
  if (ferror(stream)) {
    jsfsReportError("Unable to write file", strerror(errno));
    clearerr(stream);
  } else if (!jsfGetFlag(JSF_UNSYNC_FILES) && fflush(stream) != 0) {
    jsfsReportError("Unable to write file", strerror(errno));
    clearerr(stream);
  }
  return (JsVarInt)total;
}

static void skipOrSeek(JsVar *parent, JsVarInt offset, int origin) {
  if (offset < 0) {
    jsWarn(origin == SEEK_CUR ? "Bytes to skip must be >=0" : "Position to seek to must be >=0");
    return;
  }
  JsFile file;
  FILE *stream = fileStream(&file, parent, FM_READ_WRITE);
  if (stream) fseeko(stream, (off_t)offset, origin);
}

//@jsw method File skip this,int -> void
void jswrap_file_skip(JsVar *parent, JsVarInt bytes) { skipOrSeek(parent, bytes, SEEK_CUR); }

//@jsw method File seek this,int -> void
void jswrap_file_seek(JsVar *parent, JsVarInt position) { skipOrSeek(parent, position, SEEK_SET); }

//@jsw method File close this -> void
void jswrap_file_close(JsVar *parent) {
  JsFile file;
  if (fileGet(&file, parent) && !fileClose(&file)) jsfsReportError("Unable to close file", strerror(errno));
}

//@jsw method File pipe this,jsvar,jsvar -> void : jswrap_pipe(thisArg, a1, a2)
