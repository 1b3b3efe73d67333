/*
 * The file system library's shared pieces: the File record, path checks,
 * error reports, and the table of open host streams.
 *
 * Invariants:
 *  - a File object's hidden "FSd" is a 16-byte JsFileData kept in one flat
 *    string, so it never moves while it is worked on;
 *  - its handle is never a host pointer: it is a slot of the table of open
 *    streams plus the slot's generation, so a handle that outlived its
 *    stream (a saved image loaded later, a restart) finds nothing and the
 *    file reads as closed;
 *  - paths reach the host as at most JSFS_PATH_MAX characters and never
 *    contain a NUL (such a path is refused, not cut short).
 */
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "jsutils.h"

#define JSFS_PATH_MAX 255

typedef enum : uint32_t { FT_NONE = 0, FT_FILE = 1, FT_STREAM = 2 } FileType;
typedef enum : uint32_t { FM_NONE = 0, FM_READ = 1, FM_WRITE = 2, FM_READ_WRITE = 3 } FileMode;
typedef enum : uint32_t { FS_NONE = 0, FS_OPEN = 1, FS_CLOSED = 2 } FileState;

typedef struct {
  uint32_t handle;
  FileType type;
  FileMode mode;
  FileState state;
} JsFileData;
static_assert(sizeof(JsFileData) == 16, "the File record is 16 bytes");

/* The native working pair: the File object (locked) and a copy of its record. */
typedef struct {
  JsVar *fileVar;
  JsFileData data;
} JsFile;

/* Copies path (undefined reads as "") into out[JSFS_PATH_MAX + 1]; false,
 * with an exception raised, when it is too long or holds a NUL. */
bool jsfsGetPathString(char *out, JsVar *path);
/* Raises an Error "<message> : <reason>". */
void jsfsReportError(const char *message, const char *reason);

/* Walks every byte of data (an array's or typed array's elements as
 * integers, any other value's text; nothing for undefined) in pieces,
 * passing each to write, which returns how many it took; stops at a piece
 * that was not taken whole. Returns the bytes written. */
size_t jsfsWriteData(JsVar *data, size_t (*write)(const unsigned char *bytes, size_t length, void *context),
                     void *context);
