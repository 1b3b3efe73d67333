/*
 * The RegExp compiler and matcher. Input: flag bits (g, i, m), then the
 * pattern up to the first NUL byte, then the subject. The compiled
 * expression is run through exec (every match of a global one), test, and
 * the string methods that take one: match, replace (with group references
 * in the replacement) and split.
 */
#include <string.h>

#include "fuzz_support.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrap_regexp.h"
#include "jswrap_string.h"

#define FUZZ_REGEXP_MAX_EXECS 64

static JsVar *flagText(uint8_t bits) {
  char flags[4];
  size_t n = 0;
  if (bits & 1) flags[n++] = 'g';
  if (bits & 2) flags[n++] = 'i';
  if (bits & 4) flags[n++] = 'm';
  flags[n] = 0;
  return jsvNewFromString(flags);
}

static void clearOutcome(void) {
  jsvUnLock(jspGetException());
  jspExecuteReplaceBits(EXEC_ERROR_MASK, 0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  fuzzBringUp(false);
  const uint8_t *pattern = data + 1;
  const uint8_t *end = data + size;
  const uint8_t *nul = (const uint8_t *)memchr(pattern, 0, (size_t)(end - pattern));
  const uint8_t *subject = nul ? nul + 1 : end;
  JsVar *patternVar = fuzzNewString(pattern, (size_t)((nul ? nul : end) - pattern));
  JsVar *subjectVar = fuzzNewString(subject, (size_t)(end - subject));
  JsVar *flags = flagText(data[0]);
  JsVar *regexp = patternVar && flags ? jswrap_regexp_constructor(patternVar, flags) : 0;
  clearOutcome();
  if (regexp && subjectVar) {
    for (int i = 0; i < FUZZ_REGEXP_MAX_EXECS && !fuzzBudgetExpired(); i++) {
      JsVar *match = jswrap_regexp_exec(regexp, subjectVar);
      bool found = match && !jsvIsNull(match);
      jsvUnLock(match);
      if (!found || !(data[0] & 1)) break;
    }
    clearOutcome();
    jswrap_regexp_test(regexp, subjectVar);
    clearOutcome();
    jsvUnLock(jswrap_string_match(subjectVar, regexp));
    clearOutcome();
    JsVar *replacement = jsvNewFromString("<$&|$1|$2|$$|$`|$'>");
    jsvUnLock2(jswrap_string_replace(subjectVar, regexp, replacement), replacement);
    clearOutcome();
    jsvUnLock(jswrap_string_split(subjectVar, regexp));
    clearOutcome();
  }
  jsvUnLock4(regexp, flags, subjectVar, patternVar);
  fuzzTearDown();
  return 0;
}
