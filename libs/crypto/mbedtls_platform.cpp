/*
 * What mbed TLS takes from its platform: working memory and formatted
 * printing. The build links copies of the installed mbed TLS archives in
 * which calloc, free and the snprintf family are renamed to the functions
 * here and to kavoro_snprintf (CMakeLists.txt), so every buffer of a TLS session, every parsed
 * certificate and every big number lives in the variable pool, and text
 * such as a certificate's verification report goes through the
 * interpreter's own formatter.
 *
 * Invariants: every pointer mbed TLS frees came from kavoro_mbedtls_calloc
 * (the renamed archives have no other allocator), so it is the data area of
 * a locked flat string; these run on the interpreter thread only, as all
 * of mbed TLS's callers do.
 */
#include <stdarg.h>
#include <stdlib.h>

#include "jsutils.h"
#include "jsvar.h"
#include "jswrap_crypto.h"

unsigned int cryptoAllocFailures;

extern "C" {

void *kavoro_mbedtls_calloc(size_t count, size_t size) {
  size_t bytes;
  void *ptr = __builtin_mul_overflow(count, size, &bytes) ? nullptr : jsvMalloc(bytes);
  if (!ptr) cryptoAllocFailures++;
  return ptr;
}

void kavoro_mbedtls_free(void *ptr) {
  jsvFree(ptr);
}

/* The fortified forms carry the size the compiler knew for the buffer: one
 * smaller than the length asked for is an overflow, which the C library
 * would end the program for as well. */
int kavoro_mbedtls_vsnprintf_chk(char *str, size_t len, int flag, size_t bufferSize, const char *fmt, va_list argp) {
  NOT_USED(flag);
  if (bufferSize < len) abort();
  return kavoro_vsnprintf(str, len, fmt, argp);
}

int kavoro_mbedtls_snprintf_chk(char *str, size_t len, int flag, size_t bufferSize, const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  int n = kavoro_mbedtls_vsnprintf_chk(str, len, flag, bufferSize, fmt, argp);
  va_end(argp);
  return n;
}
}
