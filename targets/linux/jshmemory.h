/*
 * The board's address space as scripts see it: 32-bit addresses that name
 * the emulated flash (FLASH_START, read and written through its file) and
 * the variable pool (POOL_START, block 1 at its first byte, read only: a
 * block rewritten from a script could send the interpreter's own references
 * out of the pool). Nothing else of the process is reachable: a script-given
 * address is checked against these windows before any byte moves, so peek,
 * poke, K.memoryArea and K.getAddressOf agree on one map that stays valid
 * across a restart.
 */
#pragma once

#include <cstddef>
#include <cstdint>

#define POOL_START 0x20000000u

/* The board address of a byte inside the pool, 0 for anything else. */
uint32_t jshMemoryAddressOf(const void *hostPtr);
/* Copy len bytes from or to board address addr; false (and nothing moved)
 * unless the whole range lies inside one window (for writes, the flash). */
bool jshMemoryRead(uint32_t addr, void *buf, size_t len);
bool jshMemoryWrite(uint32_t addr, const void *buf, size_t len);
