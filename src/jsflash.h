/*
 * The flash file store: named files in the last 8 KiB of the emulated flash,
 * the saved interpreter state (".varimg") and the boot-code files.
 *
 * Invariants:
 *  - The store keeps nothing in memory: every call reads the flash again.
 *  - Flash is only ever written the way real flash allows: bits go from 1 to
 *    0, a file is deleted by zeroing its `replacement` word, and space comes
 *    back only when compaction erases whole pages.
 *  - Headers sit at 4-byte aligned addresses; data is padded to 4 bytes with
 *    erased (0xFF) bytes; a file never extends past the end of the area.
 *  - A saved state is loaded only when its build hash matches this build and
 *    its image passes validation; otherwise the pool is left empty.
 */
#pragma once

#include <alloca.h>
#include <stdint.h>

#include "jshardware.h"
#include "jsutils.h"
#include "jsvar.h"
#include "jsvariterator.h"

/* The store area: the last eight pages. */
#define JSF_START_ADDRESS 0x1003E000u
#define JSF_END_ADDRESS 0x10040000u

typedef uint32_t JsfWord;
/* The 8 name bytes, zero-padded, in memory order. */
typedef uint64_t JsfFileName;

typedef enum : uint8_t {
  JSFF_NONE = 0,
  JSFF_COMPRESSED = 0x80,
} JsfFileFlags;

typedef struct {
  JsfWord size;         ///< bits 0-23 data length, bits 24-31 JsfFileFlags
  JsfWord replacement;  ///< 0xFFFFFFFF while live, 0 once deleted or replaced
  JsfFileName name;
} JsfFileHeader;
static_assert(sizeof(JsfFileHeader) == 16, "flash file header is 16 bytes");

typedef enum {
  GNFH_GET_ALL = 0,   ///< continue across empty page tails to the next file
  GNFH_GET_EMPTY = 1  ///< stop at the first empty slot
} JsfGetNextFileHeaderType;

static inline uint32_t jsfGetFileSize(const JsfFileHeader *header) { return header->size & 0x00FFFFFF; }
/* File data is padded to whole words. */
static inline uint32_t jsfAlignUp(uint32_t size) { return (size + 3) & ~3u; }
static inline JsfFileFlags jsfGetFileFlags(const JsfFileHeader *header) {
  return (JsfFileFlags)(header->size >> 24);
}

JsfFileName jsfNameFromString(const char *name);
JsfFileName jsfNameFromVar(JsVar *name);
/* The name as a new string (stops at the first zero byte). */
JsVar *jsfVarFromName(JsfFileName name);

/* Data address of the live file called name (0 if none); copies its header. */
uint32_t jsfFindFile(JsfFileName name, JsfFileHeader *returnedHeader);
JsVar *jsfReadFile(JsfFileName name);
/* Writes data (or the part from offset) into the file, creating it with
 * `size` bytes (0: the data's length) when offset is 0. Raises an Error and
 * returns false on failure. */
bool jsfWriteFile(JsfFileName name, JsVar *data, JsfFileFlags flags, JsVarInt offset, JsVarInt size);
void jsfEraseFile(JsfFileName name);
bool jsfEraseAll(void);
JsVar *jsfListFiles(void);
uint32_t jsfGetFreeSpace(uint32_t addr, bool allPages);
bool jsfCompact(void);
/* Room for a new file of size bytes, its header written: the data address,
 * or 0 when the store is full (after one compaction if mayCompact). */
uint32_t jsfCreateFile(JsfFileName name, uint32_t size, JsfFileFlags flags, bool mayCompact);
/* Whether the store holds any live file. */
bool jsfAnyLiveFile(void);

/* The hash a saved state must carry to be loaded by this build. */
uint32_t jsfGetBuildHash(void);
/* Writes the pool image; the interpreter must be soft-killed. */
void jsfSaveToFlash(void);
/* Reads the saved image over the (soft-killed, empty) pool. True when a
 * state was loaded; false when there was none, it was refused or damaged
 * (then the pool is left empty and a message was printed). */
bool jsfLoadStateFromFlash(void);
/* Native functions hold ids; those above the generated ones are handed out
 * at run time and mean something only to the process that made them. A
 * saved state records its process (jsfMarkSession, before saving); after a
 * load, jsfReplaceStaleNatives points foreign run-time ids, and ids whose
 * argument specification does not match the built-in's, at a function that raises an
 * Error. Both need a running executor. */
#define JSF_SESSION_NAME "natses"
void jsfMarkSession(void);
void jsfReplaceStaleNatives(void);
void jsfSaveBootCodeToFlash(JsVar *code, bool runAfterReset);
JsVar *jsfGetBootCodeFromFlash(bool isReset);
bool jsfLoadBootCodeFromFlash(bool isReset);
bool jsfFlashContainsCode(void);
void jsfRemoveCodeFromFlash(void);

/* Calls use(bytes, length) with the bytes of data: in place when the value
 * holds them contiguously, else copied to the native stack, which needs their
 * count + 256 bytes free (otherwise an Error is raised and use is not called).
 * Returns whether use was called. */
template <typename Use>
static inline bool jsfWithDataBytes(JsVar *data, Use use) {
  size_t length = 0;
  const uint8_t *bytes = (const uint8_t *)jsvGetDataPointer(data, &length);
  if (bytes) {
    use(bytes, length);
    return true;
  }
  int count = jsvIterateCallbackCount(data);
  if (count < 0) count = 0;
  if (jsuGetFreeStack() < (size_t)count + 256) {
    jsExceptionHere(JSET_ERROR, "Not enough stack memory to decode data");
    return false;
  }
  uint8_t *copy = (uint8_t *)alloca((size_t)count + 1);
  jsvIterateCallbackToBytes(data, copy, (unsigned int)count);
  use(copy, (size_t)count);
  return true;
}
