/*
 * The `crypto` library's error texts, shared with the TLS layer: mbed TLS
 * error codes as the short texts users see in messages.
 */
#pragma once

#include "jsvar.h"

/* Allocations of mbed TLS that the pool refused (mbedtls_platform.cpp): a
 * caller that sees it change across a failed call knows memory ran out. */
extern unsigned int cryptoAllocFailures;

/* The text of a known mbed TLS error code, or null. */
const char *jswrap_crypto_error_to_str(int err);
/* The text of err, or "-0x%x" with its magnitude when it is not known. */
JsVar *jswrap_crypto_error_to_jsvar(int err);
/* Reports err through the console's error output ("Unknown error: -0x%x"
 * for codes without a text). */
void jswrap_crypto_error(int err);

/* crypto.SHA1 (bits 1), SHA224, SHA256, SHA384 and SHA512 of message. */
JsVar *jswrap_crypto_SHAx(JsVar *message, int bits);
