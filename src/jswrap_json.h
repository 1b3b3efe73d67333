/*
 * JSON and the value printer.
 *
 * One printer (jsfGetJSONWithCallback) turns any value into text; the flag
 * set chooses between JSON.stringify output, the console's view of a result,
 * print()'s view of an object and the state dump. JSON.parse reads text with
 * the JavaScript lexer, so it accepts JavaScript token syntax.
 *
 * Invariants: the printer never fails (a value already being printed shows as
 * " ... ", interruption or a low native stack ends the output early) and it
 * leaves every recursion mark it set cleared again.
 */
#pragma once

#include "jsutils.h"
#include "jsvariterator.h"

/* A 32-bit flags word; the nesting level lives in the bits from 10 up
 * (level = flags / JSON_INDENT), so plain integers combine freely. */
typedef uint32_t JSONFlags;
enum {
  JSON_NONE                 = 0,
  JSON_SOME_NEWLINES        = 1,
  JSON_ALL_NEWLINES         = 2,
  JSON_PRETTY               = 4,
  JSON_LIMIT                = 8,
  JSON_IGNORE_FUNCTIONS     = 16,
  JSON_SHOW_DEVICES         = 32,
  JSON_NO_UNDEFINED         = 64,
  JSON_ARRAYBUFFER_AS_ARRAY = 128,
  JSON_SHOW_OBJECT_NAMES    = 256,
  JSON_DROP_QUOTES          = 512,
  JSON_INDENT               = 1024,
};

#define JSON_LIMIT_AMOUNT          15
#define JSON_LIMITED_AMOUNT        5
#define JSON_LIMIT_STRING_AMOUNT   40
#define JSON_LIMITED_STRING_AMOUNT 17
#define JSON_LIMIT_TEXT            " ... "

/* Flag sets used across the system. */
#define JSON_FLAGS_STRINGIFY        (JSON_IGNORE_FUNCTIONS|JSON_NO_UNDEFINED|JSON_ARRAYBUFFER_AS_ARRAY)
#define JSON_FLAGS_CONSOLE_RESULT   (JSON_SOME_NEWLINES|JSON_PRETTY|JSON_LIMIT|JSON_SHOW_DEVICES|JSON_SHOW_OBJECT_NAMES|JSON_DROP_QUOTES)
#define JSON_FLAGS_PRINT            (JSON_SOME_NEWLINES|JSON_PRETTY|JSON_SHOW_OBJECT_NAMES)
#define JSON_FLAGS_FORMAT           (JSON_SOME_NEWLINES|JSON_PRETTY|JSON_SHOW_DEVICES)
#define JSON_FLAGS_DEBUGGER         (JSON_FLAGS_FORMAT|JSON_LIMIT)
#define JSON_FLAGS_TOJS             (JSON_NO_UNDEFINED|JSON_ARRAYBUFFER_AS_ARRAY|JSON_DROP_QUOTES)

/* true unless the value is undefined, null or a number */
bool jsonNeedsNewLine(JsVar *v);
/* a line break followed by the indent of the level held in flags */
void jsonNewLine(JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback, void *user_data);

/* the string in double quotes, each byte escaped with escapeCharacter */
void jsfGetEscapedString(JsVar *var, vcbprintf_callback user_callback, void *user_data);

/* a function's parameter list and body: "(a,b) {...}" */
void jsfGetJSONForFunctionWithCallback(JsVar *var, JSONFlags flags, vcbprintf_callback user_callback, void *user_data);
/* whitespace is one indent level; null means two spaces */
void jsfGetJSONWithCallback(JsVar *var, JSONFlags flags, const char *whitespace, vcbprintf_callback user_callback, void *user_data);

/* append the value's text to the string `result` */
void jsfGetJSON(JsVar *var, JsVar *result, JSONFlags flags);
void jsfGetJSONWhitespace(JsVar *var, JsVar *result, JSONFlags flags, const char *whitespace);
/* print to the console */
void jsfPrintJSON(JsVar *var, JSONFlags flags);

JsVar *jswrap_json_stringify(JsVar *v, JsVar *replacer, JsVar *space);
JsVar *jswrap_json_parse(JsVar *v);
