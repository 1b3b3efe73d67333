/*
 * What every fuzz harness shares: a quiet process set up once (console
 * output to /dev/null, the hardware layer; the flash file is kavoro.flash in
 * the working folder, so run harnesses from a scratch one), an interpreter brought up and torn down for each input with a
 * pool that cannot grow past one block table, and a time budget per input.
 *
 * Invariants:
 *  - Each input starts from a fresh pool and ends with it empty: anything
 *    still allocated after teardown and a collection is a leak, reported by
 *    aborting so libFuzzer keeps the input.
 *  - When the budget runs out the executor is interrupted, again every few
 *    milliseconds until the input ends, so an endless loop costs the budget
 *    and is not a finding; code that ignores the interrupt still hangs and
 *    is caught by libFuzzer's -timeout.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

struct JsVar;

/* Blocks an input's pool holds: one block table, so out-of-memory paths are
 * reached quickly. */
#define FUZZ_POOL_BLOCKS 4096

/* Once per process, from LLVMFuzzerInitialize or the first input. */
void fuzzInitProcess(void);

/* autoLoad: load the saved state and boot code from the flash file. */
void fuzzBringUp(bool autoLoad);
void fuzzTearDown(void);

/* The budget ($KAVORO_FUZZ_BUDGET_MS, default 100 ms) starts at bring-up. */
bool fuzzBudgetExpired(void);

/* Event-loop passes until nothing is pending, the budget ends or `passes`. */
void fuzzRunEventLoop(int passes);

/* A string value holding exactly the bytes (NUL included), or null. */
JsVar *fuzzNewString(const uint8_t *data, size_t size);

/* Replaces the whole emulated flash with erased bytes, then writes `size`
 * bytes at `offset` into it. */
void fuzzWriteFlash(uint32_t offset, const uint8_t *data, size_t size);

/* Types the bytes on the console of `device` as input events, in chunks of
 * at most `chunk` bytes with an event-loop pass after each, the way the
 * input thread or the telnet server delivers them. A Ctrl-C is never taken
 * as the second of two that end the process. */
void fuzzTypeOnConsole(int device, const uint8_t *data, size_t size, size_t chunk);
