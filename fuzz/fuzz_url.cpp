/*
 * url.parse of arbitrary text: the first byte's bit 0 asks for the query as
 * an object, the rest is the URL. The result is printed, so every part it
 * made is read back.
 */
#include "fuzz_support.h"
#include "jsparse.h"
#include "jsvar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  fuzzBringUp(false);
  JsVar *text = fuzzNewString(data + 1, size - 1);
  if (text) {
    jsvObjectSetChild(execInfo.root, "text", text);
    jsvUnLock(jspEvaluate(data[0] & 1 ? "var parsed = url.parse(text, true);" : "var parsed = url.parse(text);", true));
    jsvUnLock(jspEvaluate("JSON.stringify(parsed); for (var k in parsed) String(parsed[k]);", true));
    jsvUnLock(text);
  }
  jsvUnLock(jspGetException());
  fuzzTearDown();
  return 0;
}
