/*
 * Console input as a telnet client sends it: raw bytes in chunks of up to
 * 64 (one read of the server), with the console moved to the telnet device.
 * The first byte chooses the session: bit 0, a password is set and the
 * console is locked, so the bytes meet the login prompt first (the password
 * is "kv"); bit 1, echo off. The rest is what the client sends.
 */
#include "fuzz_support.h"
#include "jsdevices.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"

#define TELNET_READ_CHUNK 64

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!size) return 0;
  jsiConsoleInteractive = true;
  fuzzBringUp(false);
  if (data[0] & 1) jsvUnLock(jspEvaluate("K.setPassword('kv'); K.lockConsole();", true));
  if (data[0] & 2) jsvUnLock(jspEvaluate("echo(false);", true));
  jsiSetConsoleDevice(EV_TELNET, false);
  fuzzTypeOnConsole(EV_TELNET, data + 1, size - 1, TELNET_READ_CHUNK);
  /* Left interactive, an idle pass would wait for more keys. */
  jsiConsoleInteractive = false;
  fuzzRunEventLoop(20);
  fuzzTearDown();
  return 0;
}
