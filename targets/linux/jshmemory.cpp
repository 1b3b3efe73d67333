/*
 * Board addresses for flash and pool (see jshmemory.h). The pool window
 * follows the pool's current size, so an address of a block freed by a
 * shrink stops being valid instead of reaching unmapped pages.
 */
#include "jshmemory.h"

#include <cstring>

#include "jshardware.h"
#include "jsvar.h"

static size_t poolBytes(void) { return (size_t)jsVarsSize * sizeof(JsVar); }

static bool inWindow(uint32_t addr, size_t len, uint32_t start, size_t size) {
  return addr >= start && (size_t)(addr - start) <= size && len <= size - (addr - start);
}

uint32_t jshMemoryAddressOf(const void *hostPtr) {
  uintptr_t off = (uintptr_t)hostPtr - (uintptr_t)jsVarPoolBase;
  if (!hostPtr || !jsVarPoolBase || off >= poolBytes()) return 0;
  return POOL_START + (uint32_t)off;
}

bool jshMemoryRead(uint32_t addr, void *buf, size_t len) {
  if (inWindow(addr, len, FLASH_START, FLASH_TOTAL)) {
    if (len) jshFlashRead(buf, addr, (uint32_t)len);
    return true;
  }
  if (jsVarPoolBase && inWindow(addr, len, POOL_START, poolBytes())) {
    if (len) memcpy(buf, (const char *)jsVarPoolBase + (addr - POOL_START), len);
    return true;
  }
  return false;
}

bool jshMemoryWrite(uint32_t addr, const void *buf, size_t len) {
  if (!inWindow(addr, len, FLASH_START, FLASH_TOTAL)) return false;
  if (len) jshFlashWrite((void *)buf, addr, (uint32_t)len);
  return true;
}
