/*
 * The flash file store, the saved pool image and the boot code, on top of
 * the emulated flash of the hardware layer (jshFlashRead/Write/ErasePage).
 *
 * Layout of the store (the last 8 KiB of flash): a chain of 16-byte headers,
 * each followed by its data padded to 4 bytes. After the last file of a page
 * the rest of the page may stay erased; the chain then continues at the start
 * of a later page. Nothing is cached between calls: every call reads the
 * flash, though a walk along the chain reads the whole area once rather than
 * one header at a time.
 *
 * The saved state ".varimg" is the 4-byte build hash followed by the
 * compressed image of blocks 1..N, N being the highest block in use (free
 * blocks are zero in the image, so trailing ones carry no information). A
 * loaded image is checked block by block before the interpreter may touch it.
 */
#include "jsflash.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "heatshrink.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

static const uint32_t JSF_HEADER_SIZE = sizeof(JsfFileHeader);
static const JsfWord JSF_WORD_ERASED = 0xFFFFFFFF;
static const uint32_t JSF_SMALL_FILE = 512;
static const uint32_t JSF_STREAM_BUFFER = 128;

static inline uint32_t jsfAlignUp(uint32_t size) { return (size + 3) & ~3u; }
static inline uint32_t jsfPageStart(uint32_t addr) { return addr & ~(FLASH_PAGE_SIZE - 1); }
static inline uint32_t jsfNextPageStart(uint32_t addr) { return jsfPageStart(addr) + FLASH_PAGE_SIZE; }

/* ================================================================== names */

JsfFileName jsfNameFromString(const char *name) {
  char bytes[9] = {0};
  memcpy(bytes, name, strnlen(name, 8));
  JsfFileName result;
  memcpy(&result, bytes, sizeof(result));
  return result;
}

JsfFileName jsfNameFromVar(JsVar *name) {
  char bytes[9] = {0};
  jsvGetString(name, bytes, sizeof(bytes));
  JsfFileName result;
  memcpy(&result, bytes, sizeof(result));
  return result;
}

JsVar *jsfVarFromName(JsfFileName name) {
  char bytes[9] = {0};
  memcpy(bytes, &name, sizeof(name));
  return jsvNewFromString(bytes);
}

/* ========================================================= header walking */

/* The store area as read when the outermost walk began, or null outside
 * walks. A walk writes nothing, so the copy is the flash for as long as the
 * walk lasts; every flash read costs the host a file open. */
static const uint8_t *jsfWalkCopy;

/* Makes header reads come from one copy of the area while it is alive. */
struct JsfWalk {
  bool outermost;
  JsfWalk() : outermost(!jsfWalkCopy) {
    static uint8_t area[JSF_END_ADDRESS - JSF_START_ADDRESS];
    if (!outermost) return;
    jshFlashRead(area, JSF_START_ADDRESS, sizeof(area));
    jsfWalkCopy = area;
  }
  ~JsfWalk() {
    if (outermost) jsfWalkCopy = 0;
  }
  JsfWalk(const JsfWalk &) = delete;
  JsfWalk &operator=(const JsfWalk &) = delete;
};

static void jsfReadHeader(uint32_t addr, JsfFileHeader *header) {
  if (jsfWalkCopy && addr >= JSF_START_ADDRESS && addr + JSF_HEADER_SIZE <= JSF_END_ADDRESS)
    memcpy(header, jsfWalkCopy + (addr - JSF_START_ADDRESS), JSF_HEADER_SIZE);
  else
    jshFlashRead(header, addr, JSF_HEADER_SIZE);
}

static inline bool jsfIsLive(const JsfFileHeader *header) { return header->replacement == JSF_WORD_ERASED; }

/* A header is valid when its slot is not erased and the file fits in the area
 * (a file may end exactly at the end of the area; creation places them so). */
static bool jsfIsValidHeader(uint32_t addr, const JsfFileHeader *header) {
  if (header->size == JSF_WORD_ERASED) return false;
  if (addr < JSF_START_ADDRESS || addr + JSF_HEADER_SIZE > JSF_END_ADDRESS) return false;
  return jsfGetFileSize(header) <= JSF_END_ADDRESS - addr - JSF_HEADER_SIZE;
}

static bool jsfReadValidHeader(uint32_t addr, JsfFileHeader *header) {
  if (addr + JSF_HEADER_SIZE > JSF_END_ADDRESS) return false;
  jsfReadHeader(addr, header);
  return jsfIsValidHeader(addr, header);
}

/* Address just after the file at addr (its padded data). */
static inline uint32_t jsfFileEnd(uint32_t addr, const JsfFileHeader *header) {
  return addr + JSF_HEADER_SIZE + jsfAlignUp(jsfGetFileSize(header));
}

/* The first page start after addr whose header is valid, or 0 (header read into *header). */
static uint32_t jsfNextValidPage(uint32_t addr, JsfFileHeader *header) {
  for (uint32_t page = jsfNextPageStart(addr); page < JSF_END_ADDRESS; page += FLASH_PAGE_SIZE)
    if (jsfReadValidHeader(page, header)) return page;
  return 0;
}

/* Moves *addr from the valid header there to the next one. With
 * GNFH_GET_EMPTY it stops at the slot right after the file (setting *addr
 * to it and returning false when that slot holds no valid header). */
static bool jsfGetNextFileHeader(uint32_t *addr, JsfFileHeader *header, JsfGetNextFileHeaderType type) {
  uint32_t next = jsfFileEnd(*addr, header);
  if (next < *addr || next > JSF_END_ADDRESS) return false;
  if (jsfReadValidHeader(next, header)) {
    *addr = next;
    return true;
  }
  if (type == GNFH_GET_EMPTY) {
    *addr = next;
    return false;
  }
  uint32_t page = jsfNextValidPage(next, header);
  if (!page) return false;
  *addr = page;
  return true;
}

/* Calls visit(addr, header) for every file (live or deleted) in storage
 * order; visit returns false to stop. */
template <typename Visit>
static void jsfForEachFile(Visit visit) {
  JsfWalk walk;
  uint32_t addr = JSF_START_ADDRESS;
  JsfFileHeader header;
  if (!jsfReadValidHeader(addr, &header)) {
    addr = jsfNextValidPage(addr, &header);
    if (!addr) return;
  }
  do {
    if (!visit(addr, header)) return;
  } while (jsfGetNextFileHeader(&addr, &header, GNFH_GET_ALL));
}

uint32_t jsfFindFile(JsfFileName name, JsfFileHeader *returnedHeader) {
  uint32_t found = 0;
  jsfForEachFile([&](uint32_t addr, const JsfFileHeader &header) {
    if (header.name == name && jsfIsLive(&header)) {
      found = addr + JSF_HEADER_SIZE;
      if (returnedHeader) *returnedHeader = header;
      return false;
    }
    return true;
  });
  return found;
}

static void jsfMarkReplaced(uint32_t headerAddr) {
  JsfWord zero = 0;
  jshFlashWrite(&zero, headerAddr + 4, sizeof(zero));
}

void jsfEraseFile(JsfFileName name) {
  uint32_t addr = jsfFindFile(name, 0);
  if (addr) jsfMarkReplaced(addr - JSF_HEADER_SIZE);
}

static bool jsfPageIsErased(uint32_t page) {
  uint8_t bytes[FLASH_PAGE_SIZE];
  jshFlashRead(bytes, page, FLASH_PAGE_SIZE);
  for (uint8_t b : bytes)
    if (b != 0xFF) return false;
  return true;
}

static void jsfErasePagesFrom(uint32_t addr) {
  for (uint32_t page = jsfPageStart(addr); page < JSF_END_ADDRESS; page += FLASH_PAGE_SIZE)
    if (!jsfPageIsErased(page)) jshFlashErasePage(page);
}

bool jsfEraseAll(void) {
  jsfErasePagesFrom(JSF_START_ADDRESS);
  return true;
}

JsVar *jsfListFiles(void) {
  JsVar *files = jsvNewEmptyArray();
  if (!files) return 0;
  jsfForEachFile([&](uint32_t, const JsfFileHeader &header) {
    if (jsfIsLive(&header)) jsvArrayPushAndUnLock(files, jsfVarFromName(header.name));
    return true;
  });
  return files;
}

/* The first slot after the chain that starts at addr (following later pages
 * when allPages). A slot that is not erased ends the usable space of its page. */
static uint32_t jsfFirstFreeSlot(uint32_t addr, bool allPages) {
  JsfWalk walk;
  JsfFileHeader header;
  if (!jsfReadValidHeader(addr, &header)) {
    if (!allPages) return addr;
    uint32_t page = jsfNextValidPage(addr, &header);
    if (!page) return addr;
    addr = page;
  }
  for (;;) {
    uint32_t probe = addr;
    if (jsfGetNextFileHeader(&probe, &header, GNFH_GET_EMPTY)) {
      addr = probe;
      continue;
    }
    uint32_t slot = probe;
    if (!allPages || slot >= JSF_END_ADDRESS) return slot;
    uint32_t page = jsfNextValidPage(slot, &header);
    if (!page) return slot;
    addr = page;
  }
}

uint32_t jsfGetFreeSpace(uint32_t addr, bool allPages) {
  if (!addr) addr = JSF_START_ADDRESS;
  uint32_t end = allPages ? JSF_END_ADDRESS : jsfNextPageStart(addr);
  uint32_t slot = jsfFirstFreeSlot(addr, allPages);
  return slot < end ? end - slot : 0;
}

/* ============================================================ creating */

static bool jsfAreaIsErased(uint32_t addr, uint32_t length) {
  uint8_t chunk[JSF_STREAM_BUFFER];
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < sizeof(chunk) ? length - done : (uint32_t)sizeof(chunk);
    jshFlashRead(chunk, addr + done, n);
    for (uint32_t i = 0; i < n; i++)
      if (chunk[i] != 0xFF) return false;
    done += n;
  }
  return true;
}

static bool jsfAreaEquals(uint32_t addr, const uint8_t *data, uint32_t length) {
  uint8_t chunk[JSF_STREAM_BUFFER];
  for (uint32_t done = 0; done < length;) {
    uint32_t n = length - done < sizeof(chunk) ? length - done : (uint32_t)sizeof(chunk);
    jshFlashRead(chunk, addr + done, n);
    if (memcmp(chunk, data + done, n)) return false;
    done += n;
  }
  return true;
}

/* Finds erased room for requiredSize bytes (header included); 0 when there
 * is none. Files under half a page start on the next page rather than
 * straddle a page boundary, when that page is free. */
static uint32_t jsfFindRoom(uint32_t requiredSize) {
  JsfWalk walk;
  JsfFileHeader header;
  uint32_t addr = JSF_START_ADDRESS;
  while (addr + JSF_HEADER_SIZE <= JSF_END_ADDRESS) {
    uint32_t slot = addr;
    if (jsfReadValidHeader(addr, &header)) {
      while (jsfGetNextFileHeader(&slot, &header, GNFH_GET_EMPTY)) {
      }
    }
    if (slot + JSF_HEADER_SIZE > JSF_END_ADDRESS) return 0;
    uint32_t page = jsfNextValidPage(slot, &header);
    uint32_t freeEnd = page ? page : JSF_END_ADDRESS;
    if (freeEnd - slot >= requiredSize) {
      uint32_t pageEnd = jsfNextPageStart(slot);
      bool crossesPage = slot + requiredSize > pageEnd;
      if (requiredSize < JSF_SMALL_FILE && crossesPage && pageEnd < freeEnd && pageEnd + requiredSize <= freeEnd)
        slot = pageEnd;
      if (jsfAreaIsErased(slot, requiredSize)) return slot;
      /* damaged flash: never write over bytes that are not erased */
      addr = jsfNextPageStart(slot);
      continue;
    }
    if (!page) return 0;
    addr = page;
  }
  return 0;
}

/* Creates the header of a new file (replacing a live one of the same name)
 * and returns its data address, or 0. */
static uint32_t jsfCreateFile(JsfFileName name, uint32_t size, JsfFileFlags flags, bool mayCompact) {
  if (size > 0x00FFFFFF) return 0;
  uint32_t existing = jsfFindFile(name, 0);
  if (existing) jsfMarkReplaced(existing - JSF_HEADER_SIZE);
  uint32_t requiredSize = jsfAlignUp(size) + JSF_HEADER_SIZE;
  uint32_t addr = jsfFindRoom(requiredSize);
  if (!addr && mayCompact && jsfCompact()) addr = jsfFindRoom(requiredSize);
  if (!addr) return 0;
  JsfFileHeader header;
  header.size = size | ((uint32_t)flags << 24);
  header.replacement = JSF_WORD_ERASED;
  header.name = name;
  jshFlashWrite(&header, addr, JSF_HEADER_SIZE);
  return addr + JSF_HEADER_SIZE;
}

/* Writes bytes at addr, padding to whole words with erased bytes (which
 * leave the flash unchanged). */
static void jsfWriteAligned(uint32_t addr, const uint8_t *data, uint32_t length) {
  uint32_t start = addr & ~3u;
  uint32_t head = addr - start;
  uint32_t total = jsfAlignUp(head + length);
  std::vector<uint8_t> words(total, 0xFF);
  memcpy(words.data() + head, data, length);
  jshFlashWrite(words.data(), start, total);
}

static bool jsfWriteBytes(JsfFileName name, const uint8_t *data, uint32_t dataLength, JsfFileFlags flags,
                          uint32_t offset, uint32_t size) {
  if (!size) size = dataLength;
  JsfFileHeader header;
  uint32_t addr = jsfFindFile(name, &header);
  if (offset == 0) {
    bool reuse = false;
    if (addr && jsfGetFileFlags(&header) == flags && jsfGetFileSize(&header) == size) {
      if (jsfAreaIsErased(addr, size)) {
        reuse = true;
      } else if (dataLength == size && jsfAreaEquals(addr, data, dataLength)) {
        return true;
      }
    }
    if (!reuse) addr = jsfCreateFile(name, size, flags, true);
    if (addr) jsfFindFile(name, &header);
  }
  if (!addr) {
    if (offset == 0)
      jsExceptionHere(JSET_ERROR, "Storage is full: no room for a file of %d bytes (%d free)", (int)size,
                      (int)jsfGetFreeSpace(0, true));
    else
      jsExceptionHere(JSET_ERROR, "Unable to find or create file");
    return false;
  }
  if ((uint64_t)offset + dataLength > jsfGetFileSize(&header)) {
    jsExceptionHere(JSET_ERROR, "Too much data for file size");
    return false;
  }
  uint32_t target = addr + offset;
  if (dataLength && !jsfAreaIsErased(target, dataLength)) {
    jsExceptionHere(JSET_ERROR, "File already written with different data");
    return false;
  }
  if (dataLength) jsfWriteAligned(target, data, dataLength);
  return true;
}

bool jsfWriteFile(JsfFileName name, JsVar *data, JsfFileFlags flags, JsVarInt offset, JsVarInt size) {
  if (offset < 0 || size < 0) return false;
  bool ok = false;
  jsfWithDataBytes(data, [&](const uint8_t *bytes, size_t length) {
    ok = jsfWriteBytes(name, bytes, (uint32_t)length, flags, (uint32_t)offset, (uint32_t)size);
  });
  return ok;
}

JsVar *jsfReadFile(JsfFileName name) {
  JsfFileHeader header;
  uint32_t addr = jsfFindFile(name, &header);
  if (!addr) return 0;
  uint32_t size = jsfGetFileSize(&header);
  std::vector<char> buffer(jsfAlignUp(size) + 1);
  jshFlashRead(buffer.data(), addr, jsfAlignUp(size));
  return jsvNewStringOfLength(size, buffer.data());
}

/* ============================================================ compaction */

bool jsfCompact(void) {
  std::vector<uint8_t> live;
  uint32_t reclaimable = 0;
  bool anyFile = false;
  jsfForEachFile([&](uint32_t addr, const JsfFileHeader &header) {
    anyFile = true;
    uint32_t padded = jsfAlignUp(jsfGetFileSize(&header)) + JSF_HEADER_SIZE;
    if (!jsfIsLive(&header)) {
      reclaimable += padded;
      return true;
    }
    size_t at = live.size();
    live.resize(at + padded, 0xFF);
    memcpy(live.data() + at, &header, JSF_HEADER_SIZE);
    jshFlashRead(live.data() + at + JSF_HEADER_SIZE, addr + JSF_HEADER_SIZE, jsfGetFileSize(&header));
    return true;
  });
  if (!anyFile || !reclaimable) return true;
  jsfErasePagesFrom(JSF_START_ADDRESS);
  bool ok = true;
  for (size_t at = 0; at < live.size();) {
    JsfFileHeader header;
    memcpy(&header, live.data() + at, JSF_HEADER_SIZE);
    uint32_t size = jsfGetFileSize(&header);
    uint32_t addr = jsfCreateFile(header.name, size, jsfGetFileFlags(&header), false);
    if (addr && size) jshFlashWrite(live.data() + at + JSF_HEADER_SIZE, addr, jsfAlignUp(size));
    if (!addr) ok = false;
    at += JSF_HEADER_SIZE + jsfAlignUp(size);
  }
  return ok;
}

/* ============================================================== listing */

void jsfDebugFiles(void) {
  uint32_t liveBytes = 0;
  jsfForEachFile([&](uint32_t, const JsfFileHeader &header) {
    if (jsfIsLive(&header)) liveBytes += jsfAlignUp(jsfGetFileSize(&header)) + JSF_HEADER_SIZE;
    return true;
  });
  jsiConsolePrintf("DEBUG FILES %d live\n", (int)liveBytes);
  uint32_t pageStart = 0, pageEnd = 0, pageLive = 0, pageUsed = 0;
  auto flushPage = [&]() {
    if (!pageEnd) return;
    uint32_t bytes = pageEnd - pageStart;
    uint32_t freeBytes = bytes > pageUsed ? bytes - pageUsed : 0;
    if (bytes == FLASH_PAGE_SIZE)
      jsiConsolePrintf("PAGE 0x%08x (%d bytes) - %d live %d free\n", (int)pageStart, (int)bytes, (int)pageLive,
                       (int)freeBytes);
    else
      jsiConsolePrintf("PAGES 0x%08x -> 0x%08x (%d bytes) - %d live %d free\n", (int)pageStart, (int)pageEnd,
                       (int)bytes, (int)pageLive, (int)freeBytes);
  };
  jsfForEachFile([&](uint32_t addr, const JsfFileHeader &header) {
    uint32_t end = jsfFileEnd(addr, &header);
    if (!pageEnd || addr >= pageEnd) {
      flushPage();
      uint32_t start = 0, size = 0;
      if (!jshFlashGetPage(addr, &start, &size)) {
        jsiConsolePrintf("Page not found!\n");
        pageEnd = 0;
        return false;
      }
      pageStart = start;
      pageEnd = start + size;
      pageLive = pageUsed = 0;
    }
    while (end > pageEnd) pageEnd += FLASH_PAGE_SIZE;
    uint32_t padded = end - addr;
    pageUsed += padded;
    if (jsfIsLive(&header)) pageLive += padded;
    char name[9] = {0};
    memcpy(name, &header.name, 8);
    jsiConsolePrintf("0x%08x\t%s\t(%d bytes)\t%s\n", (int)(addr + JSF_HEADER_SIZE), name, (int)jsfGetFileSize(&header),
                     jsfIsLive(&header) ? "" : " DELETED");
    return true;
  });
  flushPage();
}

/* =========================================================== saved state */

uint32_t jsfGetBuildHash(void) { return jswBuildHash; }

static const char *const VARIMG_NAME = ".varimg";

/* Blocks 1..N hold everything in use; blocks after N are free. */
static uint32_t imgBlockCount(void) {
  uint32_t highest = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = jsvIsFlatString(v) ? ref + 1 + (JsVarRef)jsvGetFlatStringBlocks(v) : ref + 1;
    if (jsvGetType(v) != JSV_UNUSED) highest = next - 1;
    ref = next;
  }
  return highest < jsVarsSize ? highest : jsVarsSize;
}

typedef struct {
  uint32_t address;     ///< next flash address to write
  uint32_t endAddress;  ///< end of the file's data: nothing is written past it
  uint8_t buffer[JSF_STREAM_BUFFER];
  uint32_t bufferCnt;
} JsfSaveStream;

static void jsfSaveFlushBuffer(JsfSaveStream *s) {
  uint32_t n = jsfAlignUp(s->bufferCnt);
  for (uint32_t i = s->bufferCnt; i < n; i++) s->buffer[i] = 0xFF;
  uint32_t room = s->endAddress > s->address ? jsfAlignUp(s->endAddress) - s->address : 0;
  if (n > room) n = room;
  if (n) jshFlashWrite(s->buffer, s->address, n);
  uint32_t before = s->address;
  s->address += n;
  if (s->address / FLASH_PAGE_SIZE != before / FLASH_PAGE_SIZE) jsiConsolePrintf(".");
  s->bufferCnt = 0;
}

static void jsfSaveToFlash_writecb(unsigned char byte, void *cbdata) {
  JsfSaveStream *s = (JsfSaveStream *)cbdata;
  s->buffer[s->bufferCnt++] = byte;
  if (s->bufferCnt == JSF_STREAM_BUFFER) jsfSaveFlushBuffer(s);
}

static uint32_t jsfCreateStateFile(uint32_t size) {
  return jsfCreateFile(jsfNameFromString(VARIMG_NAME), size, JSFF_COMPRESSED, true);
}

static bool jsfAnyLiveFile(void) {
  bool any = false;
  jsfForEachFile([&](uint32_t, const JsfFileHeader &header) {
    any = jsfIsLive(&header);
    return !any;
  });
  return any;
}

void jsfSaveToFlash(void) {
  jsiConsolePrintf("Compacting Flash...\n");
  jsfEraseFile(jsfNameFromString(VARIMG_NAME));
  jsfCompact();
  jsiConsolePrintf("Calculating Size...\n");
  uint32_t blocks = imgBlockCount();
  const uint8_t *image = (const uint8_t *)_jsvGetAddressOf(1);
  size_t imageSize = (size_t)blocks * sizeof(JsVar);
  uint32_t fileSize = heatshrink_encode(image, imageSize, 0, 0) + 4;
  uint32_t addr = jsfCreateStateFile(fileSize);
  if (!addr) {
    jsiConsolePrintf("ERROR: Too big to save to flash (%d vs %d bytes)\n", (int)fileSize,
                     (int)jsfGetFreeSpace(0, true));
    jsvSoftInit();
    jspSoftInit();
    jsiConsolePrintf("Deleting command history and trying again...\n");
    while (jsiFreeMoreMemory()) {
    }
    jspSoftKill();
    jsvSoftKill();
    blocks = imgBlockCount();
    imageSize = (size_t)blocks * sizeof(JsVar);
    fileSize = heatshrink_encode(image, imageSize, 0, 0) + 4;
    addr = jsfCreateStateFile(fileSize);
  }
  if (!addr) {
    if (jsfAnyLiveFile())
      jsiConsolePrintf("Not enough free space to save. Try require('Storage').eraseAll()\n");
    else
      jsiConsolePrintf("Code is too big to save to Flash.\n");
    return;
  }
  jsiConsolePrintf("Writing..");
  JsfSaveStream stream;
  stream.address = addr;
  stream.endAddress = addr + fileSize;
  stream.bufferCnt = 0;
  uint32_t hash = jsfGetBuildHash();
  for (int i = 0; i < 4; i++) jsfSaveToFlash_writecb((unsigned char)(hash >> (8 * i)), &stream);
  heatshrink_encode(image, imageSize, jsfSaveToFlash_writecb, &stream);
  jsfSaveFlushBuffer(&stream);
  jsiConsolePrintf("\nCompressed %d bytes to %d\n", (int)imageSize, (int)fileSize);
}

/* Decodes the compressed stream of `length` bytes at addr into out (when
 * given), never past capacity bytes. Returns the decoded length, or
 * capacity + 1 when the stream holds more than that. */
static size_t imgDecode(uint32_t addr, uint32_t length, uint8_t *out, size_t capacity) {
  heatshrink_decoder hsd;
  heatshrink_decoder_reset(&hsd);
  uint8_t in[JSF_STREAM_BUFFER];
  uint8_t chunk[JSF_STREAM_BUFFER];
  size_t total = 0;
  uint32_t read = 0;
  size_t inCount = 0, inUsed = 0;
  for (;;) {
    if (inUsed == inCount && read < length) {
      inCount = length - read < sizeof(in) ? length - read : sizeof(in);
      jshFlashRead(in, addr + read, (uint32_t)inCount);
      read += (uint32_t)inCount;
      inUsed = 0;
    }
    bool inputEnded = inUsed == inCount && read >= length;
    if (!inputEnded) {
      size_t taken = 0;
      heatshrink_decoder_sink(&hsd, in + inUsed, inCount - inUsed, &taken);
      inUsed += taken;
    }
    HSD_poll_res res;
    do {
      size_t got = 0;
      res = heatshrink_decoder_poll(&hsd, chunk, sizeof(chunk), &got);
      if (total + got > capacity) return capacity + 1;
      if (out) memcpy(out + total, chunk, got);
      total += got;
    } while (res == HSDR_POLL_MORE);
    if (res < 0) return capacity + 1;
    /* all input sunk and polled dry: nothing more can come out */
    if (inputEnded) return total;
  }
}

/* What the validation knows about the image: its block count, which blocks
 * are flat-string data, and which are already claimed as the one owner's
 * string extension or as the one successor of a name or container. */
typedef struct {
  JsVarRef count;
  std::vector<uint8_t> isFlatData;
  std::vector<uint8_t> claimed;
} ImgCheck;

/* ref is 0, or a block in use (not flat-string data) that test accepts. */
static bool imgRefIs(const ImgCheck *c, JsVarRef ref, bool (*test)(const JsVar *)) {
  if (!ref) return true;
  if (ref > c->count || c->isFlatData[ref]) return false;
  JsVar *v = _jsvGetAddressOf(ref);
  return jsvGetType(v) != JSV_UNUSED && test(v);
}

/* Each block may be claimed once: chains then cannot loop or merge. */
static bool imgClaim(ImgCheck *c, JsVarRef ref) {
  if (!ref) return true;
  if (c->claimed[ref]) return false;
  c->claimed[ref] = 1;
  return true;
}

static bool imgIsStringExt(const JsVar *v) { return jsvIsStringExt(v); }
/* A name that can sit in a child list (an ArrayBuffer element name keeps
 * data where the list links would be). */
static bool imgIsName(const JsVar *v) { return jsvIsName(v) && !jsvIsArrayBufferName(v); }
static bool imgIsContainer(const JsVar *v) { return jsvHasChildren(v); }
static bool imgIsValue(const JsVar *v) { return !jsvIsName(v) && !jsvIsStringExt(v); }
static bool imgIsBacking(const JsVar *v) { return jsvIsString(v) || jsvIsArrayBuffer(v); }

extern "C" char __executable_start[], _end[];

/* Native strings of the program image must lie inside it; other regions are
 * checked by the variable store when the string is read. */
static bool imgNativeStringOk(const JsVar *v) {
  uint32_t handle = v->varData.nativeStr.ptr;
  if (handle >> 28) return true;
  size_t imageSize = (size_t)(_end - __executable_start);
  return (size_t)(handle & 0x0FFFFFFF) + v->varData.nativeStr.len <= imageSize;
}

/* The block references of one block in use. */
static bool imgCheckLinks(ImgCheck *c, JsVar *v) {
  if (jsvIsStringExt(v) || (jsvHasCharacterData(v) && !jsvIsNativeString(v) && !jsvIsFlatString(v))) {
    JsVarRef ext = jsvGetLastChild(v);
    if (!imgRefIs(c, ext, imgIsStringExt) || !imgClaim(c, ext)) return false;
  }
  if (jsvIsName(v) && !jsvIsArrayBufferName(v)) {
    JsVarRef next = v->varData.ref.nextSibling, prev = v->varData.ref.prevSibling;
    if (jsvIsNewChild(v)) {
      if (!imgRefIs(c, next, imgIsContainer) || !imgRefIs(c, prev, imgIsContainer)) return false;
    } else if (!imgRefIs(c, next, imgIsName) || !imgRefIs(c, prev, imgIsName) || !imgClaim(c, next)) {
      return false;
    }
  }
  if (jsvIsNativeString(v) && !imgNativeStringOk(v)) return false;
  if (jsvHasSingleChild(v) && !jsvIsNameWithValue(v)) {
    if (!imgRefIs(c, jsvGetFirstChild(v), jsvIsArrayBuffer(v) ? imgIsBacking : imgIsValue)) return false;
  }
  if (jsvHasChildren(v)) {
    JsVarRef first = jsvGetFirstChild(v);
    if (!imgRefIs(c, first, imgIsName) || !imgRefIs(c, jsvGetLastChild(v), imgIsName)) return false;
    if (!imgClaim(c, first)) return false;
  }
  return true;
}

/* Sets every reference count from the links that exist, so that a damaged
 * count can neither free a block that is still linked nor keep one alive
 * forever: a name's value, a child list's names, an ArrayBuffer's backing
 * store, the two references a name not yet added holds on its parent, and
 * the root's permanent reference. False when the image has no root. */
static bool imgRecountRefs(ImgCheck *c) {
  std::vector<JsVarRefCounter> refs((size_t)c->count + 1, 0);
  JsVarRef root = 0;
  for (JsVarRef ref = 1; ref <= c->count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c->isFlatData[ref] || jsvGetType(v) == JSV_UNUSED) continue;
    if (jsvIsRoot(v) && !root) root = ref;
    if (jsvHasSingleChild(v) && !jsvIsNameWithValue(v) && jsvGetFirstChild(v)) refs[jsvGetFirstChild(v)]++;
    if (jsvIsName(v) && jsvIsNewChild(v)) refs[v->varData.ref.nextSibling] += 2;
    if (jsvHasChildren(v))
      for (JsVarRef child = jsvGetFirstChild(v); child; child = _jsvGetAddressOf(child)->varData.ref.nextSibling)
        refs[child]++;
  }
  if (root) refs[root]++;
  for (JsVarRef ref = 1; ref <= c->count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c->isFlatData[ref] || jsvGetType(v) == JSV_UNUSED || jsvIsStringExt(v)) continue;
    v->varData.ref.refs = refs[ref];
  }
  return root != 0;
}

/* Checks every block of the loaded image and clears the locks and the
 * collector and recursion marks, which must not survive a restart. */
static bool imgValidate(JsVarRef count) {
  ImgCheck c;
  c.count = count;
  c.isFlatData.assign((size_t)count + 1, 0);
  c.claimed.assign((size_t)count + 1, 0);
  for (JsVarRef ref = 1; ref <= count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    v->flags &= (JsVarFlags)(JSV_VARTYPEMASK | JSV_NATIVE);
    unsigned int type = jsvGetType(v);
    if (type > JSV_STRING_EXT_MAX) return false;
    /* the native bit marks built-in functions and function parameters only */
    if (jsvIsNative(v) && type != JSV_FUNCTION && !(type >= _JSV_STRING_START && type <= _JSV_STRING_END)) return false;
    if (!jsvIsFlatString(v)) continue;
    if (v->varData.integer < 0) return false;
    size_t blocks = jsvGetFlatStringBlocks(v);
    if (blocks > (size_t)(count - ref)) return false;
    for (size_t i = 1; i <= blocks; i++) c.isFlatData[ref + i] = 1;
    ref += (JsVarRef)blocks;
  }
  for (JsVarRef ref = 1; ref <= count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c.isFlatData[ref] || jsvGetType(v) == JSV_UNUSED) continue;
    if (!imgCheckLinks(&c, v)) return false;
  }
  return imgRecountRefs(&c);
}

/* Stands in for a built-in whose id was handed out at run time by another
 * process: such ids are numbered in the order first seen, so they may name
 * another function here. */
static void jsfStaleNative(void) {
  jsExceptionHere(JSET_ERROR, "Native function is not available after a restart");
}

static uint32_t jsfProcessSession(void) {
  static uint32_t session;
  while (!session) session = jshGetRandomNumber();
  return session;
}

void jsfMarkSession(void) {
  jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, JSF_SESSION_NAME, jsvNewFromInteger((JsVarInt)jsfProcessSession()));
}

/* Whether a generated function is ever made into a value with this
 * argument specification: one of its table entries' argument specifications, or 0
 * for an identity that no table lists. Anything else would call it through
 * the wrong C++ type. */
static bool jsfNativeSpecIsKnown(uint32_t id, uint16_t argTypes) {
  static std::vector<std::vector<uint16_t>> argSpecs;
  if (argSpecs.empty()) {
    argSpecs.resize((size_t)jswNativeFunctionCount + 1);
    for (int t = 0; t < JSW_TABLE_COUNT; t++)
      for (int i = 0; i < jswSymbolTables[t].symbolCount; i++) {
        const JswSymPtr *sym = &jswSymbolTables[t].symbols[i];
        uint32_t symId = jsnGetIdFromFunction(sym->functionPtr);
        if (symId && symId <= jswNativeFunctionCount) argSpecs[symId].push_back(sym->functionSpec);
      }
  }
  const std::vector<uint16_t> &known = argSpecs[id];
  if (known.empty()) return argTypes == 0;
  return std::find(known.begin(), known.end(), argTypes) != known.end();
}

void jsfReplaceStaleNatives(void) {
  JsVar *saved = jsvObjectGetChild(execInfo.hiddenRoot, JSF_SESSION_NAME, 0);
  bool sameProcess = saved && (uint32_t)jsvGetInteger(saved) == jsfProcessSession();
  jsvUnLock(saved);
  uint32_t staleId = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (jsvIsFlatString(v)) {
      ref += (JsVarRef)jsvGetFlatStringBlocks(v);
      continue;
    }
    if (!jsvIsNativeFunction(v)) continue;
    uint32_t id = v->varData.native.ptr;
    if (id && id <= jswNativeFunctionCount && jsfNativeSpecIsKnown(id, v->varData.native.argTypes)) continue;
    if (id > jswNativeFunctionCount && sameProcess && jsnGetFunctionFromId(id)) continue;
    if (!staleId) staleId = jsnGetIdFromFunction(jsfStaleNative);
    v->varData.native.ptr = staleId;
    v->varData.native.argTypes = JSWAT_VOID;
  }
}

static void imgClearPool(void) { memset(_jsvGetAddressOf(1), 0, (size_t)jsVarsSize * sizeof(JsVar)); }

bool jsfLoadStateFromFlash(void) {
  JsfFileHeader header;
  uint32_t addr = jsfFindFile(jsfNameFromString(VARIMG_NAME), &header);
  if (!addr) return false;
  uint32_t size = jsfGetFileSize(&header);
  uint8_t hashBytes[4] = {0, 0, 0, 0};
  if (size >= 4) jshFlashRead(hashBytes, addr, 4);
  uint32_t hash = (uint32_t)hashBytes[0] | (uint32_t)hashBytes[1] << 8 | (uint32_t)hashBytes[2] << 16 |
                  (uint32_t)hashBytes[3] << 24;
  if (size < 4 || hash != jsfGetBuildHash()) {
    jsiConsolePrintf("Not loading saved code from different Kavoro firmware.\n");
    return false;
  }
  jsiConsolePrintf("Loading %d bytes from flash...\n", (int)size);
  size_t maxBytes = (size_t)JSVAR_POOL_MAX_BLOCKS * sizeof(JsVar);
  size_t imageSize = imgDecode(addr + 4, size - 4, 0, maxBytes);
  JsVarRef blocks = (JsVarRef)(imageSize / sizeof(JsVar));
  bool ok = imageSize <= maxBytes && imageSize && imageSize % sizeof(JsVar) == 0;
  if (ok && blocks > jsVarsSize) {
    jsvSetMemoryTotal(blocks);
    jsVarFirstEmpty = 0;
    ok = blocks <= jsVarsSize;
  }
  if (ok) {
    imgClearPool();
    size_t capacity = (size_t)jsVarsSize * sizeof(JsVar);
    ok = imgDecode(addr + 4, size - 4, (uint8_t *)_jsvGetAddressOf(1), capacity) == imageSize &&
         imgValidate(blocks);
  }
  if (!ok) {
    imgClearPool();
    jsiConsolePrintf("Saved state in flash is damaged, starting without it.\n");
  }
  return ok;
}

/* ============================================================= boot code */

static const char *const BOOT_CODE_NAME = ".bootcde";
static const char *const BOOT_RESET_NAME = ".bootrst";

void jsfSaveBootCodeToFlash(JsVar *code, bool runAfterReset) {
  jsfEraseFile(jsfNameFromString(BOOT_CODE_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_RESET_NAME));
  if (jsvIsUndefined(code) || jsvGetLength(code) == 0) return;
  jsfWriteFile(jsfNameFromString(runAfterReset ? BOOT_RESET_NAME : BOOT_CODE_NAME), code, JSFF_NONE, 0, 0);
}

JsVar *jsfGetBootCodeFromFlash(bool isReset) {
  JsVar *code = jsfReadFile(jsfNameFromString(BOOT_RESET_NAME));
  if (code || isReset) return code;
  return jsfReadFile(jsfNameFromString(BOOT_CODE_NAME));
}

static void jsfRunCode(JsVar *code) {
  jsvUnLock(jspEvaluateVar(code, 0, 0));
}

/* Whether any live file has one of the names, in one walk. */
static bool jsfAnyFileNamed(const char *const *names, size_t count) {
  bool any = false;
  jsfForEachFile([&](uint32_t, const JsfFileHeader &header) {
    for (size_t i = 0; i < count && !any; i++) any = header.name == jsfNameFromString(names[i]) && jsfIsLive(&header);
    return !any;
  });
  return any;
}

bool jsfLoadBootCodeFromFlash(bool isReset) {
  static const char *const stages[] = {".boot0", ".boot1", ".boot2", ".boot3"};
  /* Most starts find no boot file at all; one walk tells, before any of the
   * lookups (which must each look again, as boot code may write files). */
  static const char *const bootFiles[] = {".boot0", ".boot1", ".boot2", ".boot3", BOOT_RESET_NAME, BOOT_CODE_NAME};
  if (!jsfAnyFileNamed(bootFiles, sizeof(bootFiles) / sizeof(bootFiles[0]))) return false;
  for (const char *stage : stages) {
    JsVar *code = jsfReadFile(jsfNameFromString(stage));
    if (code) jsfRunCode(code);
    jsvUnLock(code);
  }
  JsVar *code = jsfGetBootCodeFromFlash(isReset);
  if (!code) return false;
  jsfRunCode(code);
  jsvUnLock(code);
  return true;
}

bool jsfFlashContainsCode(void) {
  return jsfFindFile(jsfNameFromString(VARIMG_NAME), 0) || jsfFindFile(jsfNameFromString(BOOT_CODE_NAME), 0) ||
         jsfFindFile(jsfNameFromString(BOOT_RESET_NAME), 0);
}

void jsfRemoveCodeFromFlash(void) {
  jsiConsolePrintf("Erasing saved code.");
  jsfEraseFile(jsfNameFromString(VARIMG_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_CODE_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_RESET_NAME));
  jsiConsolePrintf("\nDone!\n");
}
