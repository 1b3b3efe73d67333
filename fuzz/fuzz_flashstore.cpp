/*
 * The flash file store read from arbitrary bytes: the input is laid over
 * the store area (the last 8 KiB of the emulated flash), the interpreter
 * starts with loading on (so boot code and a saved state found there are
 * taken), and then a script lists, reads, writes, erases and compacts the
 * files it finds. Damaged headers and chains must be read as what they are,
 * never past the area, and writing after them must keep the store sound.
 */
#include "fuzz_support.h"
#include "jsflash.h"
#include "jsparse.h"
#include "jsvar.h"

#define FLASH_BASE 0x10000000u

static const char STORE_WORKOUT[] =
    "var S = require('Storage'), names = S.list(), sizes = 0;"
    "names.forEach(function(n) { var d = S.read(n); if (d !== undefined) sizes += d.length;"
    "  S.readArrayBuffer(n); try { S.readJSON(n); } catch (e) {} });"
    "S.write('fuzz', 'abc', 0, 300); S.write('fuzz', 'def', 3); S.getFree();"
    "if (names.length) S.erase(names[0]);"
    "S.compact(); S.write('after', 'x'.repeat(100)); S.list().length + S.read('after').length;";

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > JSF_END_ADDRESS - JSF_START_ADDRESS) return 0;
  fuzzWriteFlash(JSF_START_ADDRESS - FLASH_BASE, data, size);
  fuzzBringUp(true);
  jsvUnLock(jspEvaluate(STORE_WORKOUT, true));
  jsvUnLock(jspGetException());
  fuzzRunEventLoop(20);
  fuzzTearDown();
  return 0;
}
