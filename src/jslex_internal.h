/*
 * What the lexer shares with the tape maker beside it (jslextape.cpp) and
 * nobody else: the sink that gathers token values while a tape is made, the
 * lexer's own start, and appending to a token's value.
 */
#pragma once

#include <string>

#include "jslex.h"

// While a tape is made, token values are gathered here rather than in the pool
struct JslValueSink {
  std::string bytes;
  bool hasValue;  // the current token has a value
};

void jslInitInternal(JsVar *source, JslTapeUse use, JslValueSink *sink);
/* Appends bytes to the current token's value string. */
void jslAppendTokenValue(JsLex *l, const char *bytes, size_t length);
