/*
 * The flash file store, on top of the emulated flash of the hardware layer
 * (jshFlashRead/Write/ErasePage). The saved state and boot code kept in it
 * are jsflash_state.cpp's.
 *
 * Layout of the store (the last 8 KiB of flash): a chain of 16-byte headers,
 * each followed by its data padded to 4 bytes. After the last file of a page
 * the rest of the page may stay erased; the chain then continues at the start
 * of a later page. Nothing is cached between calls: every call reads the
 * flash, though a walk along the chain reads the whole area once rather than
 * one header at a time.
 */
#include "jsflash.h"

#include <string.h>

#include <vector>

#include "jshardware.h"
#include "jsinteractive.h"
#include "jsvar.h"

static const uint32_t JSF_HEADER_SIZE = sizeof(JsfFileHeader);
static const JsfWord JSF_WORD_ERASED = 0xFFFFFFFF;
static const uint32_t JSF_SMALL_FILE = 512;
static const uint32_t JSF_STREAM_BUFFER = 128;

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
uint32_t jsfCreateFile(JsfFileName name, uint32_t size, JsfFileFlags flags, bool mayCompact) {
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

bool jsfAnyLiveFile(void) {
  bool any = false;
  jsfForEachFile([&](uint32_t, const JsfFileHeader &header) {
    any = jsfIsLive(&header);
    return !any;
  });
  return any;
}
