/*
 * Loading a saved interpreter state from arbitrary bytes. The input is a
 * pool image (blocks of 28 bytes from block 1), which the harness stores as
 * the state file with this build's hash, compressed unless bit 0 of the
 * first byte says the rest is a compressed stream already. The interpreter
 * then starts with loading on: the state is either loaded or refused, and in
 * both cases the interpreter must run code, its event loop and its teardown
 * with no fault and no block left over.
 */
#include <vector>

#include "fuzz_support.h"
#include "heatshrink.h"
#include "jsflash.h"
#include "jsparse.h"
#include "jsvar.h"

static void appendByte(unsigned char byte, void *cbdata) { ((std::vector<uint8_t> *)cbdata)->push_back(byte); }

static void storeStateFile(const uint8_t *body, size_t size, bool compressed) {
  std::vector<uint8_t> file;
  uint32_t hash = jsfGetBuildHash();
  for (int i = 0; i < 4; i++) file.push_back((uint8_t)(hash >> (8 * i)));
  if (compressed) file.insert(file.end(), body, body + size);
  else heatshrink_encode(body, size, appendByte, &file);
  JsVar *data = fuzzNewString(file.data(), file.size());
  if (data) jsfWriteFile(jsfNameFromString(".varimg"), data, JSFF_NONE, 0, 0);
  jsvUnLock(data);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  fuzzWriteFlash(0, 0, 0);
  fuzzBringUp(false);
  storeStateFile(data + 1, size - 1, data[0] & 1);
  fuzzTearDown();

  fuzzBringUp(true);
  jsvUnLock(jspEvaluate("var seen = 0; for (var k in this) seen++; JSON.stringify([1, 2, 3].map(function(a) {"
                        " return a * 2; }));",
                        true));
  jsvUnLock(jspGetException());
  fuzzRunEventLoop(20);
  fuzzTearDown();
  return 0;
}
