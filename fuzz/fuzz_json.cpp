/*
 * JSON.parse of the input, then JSON.stringify of whatever it returned, and
 * the same again on that text. Only faults are findings: the text need not
 * come back equal nor parse at all, since numbers print with "%v" (NaN as
 * NaN, no exponent, cut at the formatter's buffer).
 */
#include "fuzz_support.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrap_json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzzBringUp(false);
  JsVar *text = fuzzNewString(data, size);
  JsVar *value = text ? jswrap_json_parse(text) : 0;
  bool parsed = !jspHasError();
  jsvUnLock(jspGetException());
  jspExecuteReplaceBits(EXEC_ERROR_MASK, 0);
  if (parsed && value) {
    JsVar *first = jswrap_json_stringify(value, 0, 0);
    JsVar *again = first ? jswrap_json_parse(first) : 0;
    jsvUnLock(jspGetException());
    jspExecuteReplaceBits(EXEC_ERROR_MASK, 0);
    JsVar *second = again ? jswrap_json_stringify(again, 0, 0) : 0;
    jsvUnLock3(first, again, second);
  }
  jsvUnLock(jspGetException());
  jsvUnLock2(value, text);
  fuzzTearDown();
  return 0;
}
