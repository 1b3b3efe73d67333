/*
 * The console's character state machine on the terminal: line editing,
 * escape sequences (cursor and history keys, delete, home and end), Ctrl-C,
 * pasted multi-line input and whatever the typed lines run. The first byte
 * is the chunk size the keys arrive in (1 to 32), the rest is typed.
 */
#include "fuzz_support.h"
#include "jsdevices.h"
#include "jsinteractive.h"
#include "jsvar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  jsiConsoleInteractive = true;
  fuzzBringUp(false);
  fuzzTypeOnConsole(EV_USBSERIAL, data + 1, size - 1, 1 + data[0] % 32);
  /* Left interactive, an idle pass would wait for more keys. */
  jsiConsoleInteractive = false;
  fuzzRunEventLoop(20);
  fuzzTearDown();
  return 0;
}
