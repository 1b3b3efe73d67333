/*
 * Built-in symbol tables and dispatch: the generated, read-only tables that
 * map member names to native functions, the lookups over them, the mapping
 * from values to tables, the modules `require` can load and the library
 * lifecycle hooks.
 *
 * Invariants:
 *  - jswSymbolTables has JSW_TABLE_COUNT tables in the fixed order of
 *    JswTableIndex; each table's entries are sorted by name (byte order);
 *  - built-in objects and classes are native function values, identified by
 *    the stable id of their function (see jsnative.h);
 *  - nothing here allocates until a script names a built-in.
 *
 * Built-in functions are declared by annotations read by
 * gen/build_jswrapper.py (its header documents the format); the generated
 * declarations header below makes a definition that disagrees with its
 * annotation fail the build, so every jswrap_*.cpp should include this file.
 */
#pragma once

#include <stdint.h>

#include "jsutils.h"
#include "jsnative.h"

typedef struct {
  uint16_t strOffset;     ///< offset of the name in the table's name block
  uint16_t functionSpec;  ///< argument specification (JsnArgumentType fields)
  JsnFunction functionPtr;
} JswSymPtr;

typedef struct {
  const JswSymPtr *symbols;
  const char *symbolChars;  ///< all names, NUL-terminated, back to back
  uint8_t symbolCount;
} JswSymList;

enum JswTableIndex : uint8_t {
  JSWT_GLOBAL = 0,
  JSWT_ARRAY_PROTO = 1,
  JSWT_ARRAY = 2,
  JSWT_ARRAYBUFFER_PROTO = 3,
  JSWT_ARRAYBUFFERVIEW_PROTO = 4,
  JSWT_DATAVIEW_PROTO = 5,
  JSWT_DATE = 6,
  JSWT_DATE_PROTO = 7,
  JSWT_ERROR_PROTO = 8,
  JSWT_SYNTAXERROR_PROTO = 9,
  JSWT_TYPEERROR_PROTO = 10,
  JSWT_INTERNALERROR_PROTO = 11,
  JSWT_REFERENCEERROR_PROTO = 12,
  JSWT_K = 13,
  JSWT_FLASH = 14,
  JSWT_CONSOLE = 15,
  JSWT_JSON = 16,
  JSWT_MODULES = 17,
  JSWT_PIN_PROTO = 18,
  JSWT_NUMBER = 19,
  JSWT_NUMBER_PROTO = 20,
  JSWT_OBJECT_PROTO = 21,
  JSWT_OBJECT = 22,
  JSWT_FUNCTION_PROTO = 23,
  JSWT_ONEWIRE_PROTO = 24,
  JSWT_FS = 25,
  JSWT_PROCESS = 26,
  JSWT_PROMISE = 27,
  JSWT_PROMISE_PROTO = 28,
  JSWT_REGEXP_PROTO = 29,
  JSWT_SERIAL = 30,
  JSWT_SERIAL_PROTO = 31,
  JSWT_STORAGE = 32,
  JSWT_SPI = 33,
  JSWT_SPI_PROTO = 34,
  JSWT_I2C = 35,
  JSWT_I2C_PROTO = 36,
  JSWT_STRING_PROTO = 37,
  JSWT_STRING = 38,
  JSWT_WAVEFORM_PROTO = 39,
  JSWT_HEATSHRINK = 40,
  JSWT_FILE_PROTO = 41,
  JSWT_MATH = 42,
  JSWT_GRAPHICS = 43,
  JSWT_GRAPHICS_PROTO = 44,
  JSWT_URL = 45,
  JSWT_SOCKET = 46,
  JSWT_SOCKET_PROTO = 47,
  JSWT_NET = 48,
  JSWT_DGRAM = 49,
  JSWT_DGRAMSOCKET_PROTO = 50,
  JSWT_DGRAMSOCKET = 51,
  JSWT_TLS = 52,
  JSWT_SERVER_PROTO = 53,
  JSWT_HTTPSRQ = 54,
  JSWT_HTTPSRQ_PROTO = 55,
  JSWT_HTTPSRS = 56,
  JSWT_HTTPCRQ = 57,
  JSWT_HTTPCRS = 58,
  JSWT_HTTPCRS_PROTO = 59,
  JSWT_HTTP = 60,
  JSWT_HTTPSRV_PROTO = 61,
  JSWT_HTTPSRS_PROTO = 62,
  JSWT_HTTPCRQ_PROTO = 63,
  JSWT_NETWORKJS = 64,
  JSWT_TELNETSERVER = 65,
  JSWT_CRYPTO = 66,
  JSWT_AES = 67,
  JSWT_HTTPS = 68,
  JSW_TABLE_COUNT = 69,
};

/* ---- generated data (gen/jswrapper.cpp) ---------------------------------- */
extern const JswSymList jswSymbolTables[JSW_TABLE_COUNT];
/* Per native id (index = id, entry 0 unused): the static table of the
 * built-in object or class with that id, its prototype table (basic classes
 * included), and its prototype table for instances found through a
 * "constructor" (basic classes excluded); -1 for none. */
extern const int8_t jswStaticTableById[];
extern const int8_t jswProtoTableById[];
extern const int8_t jswConstructorProtoTableById[];
/* Sorted names of the built-in objects and classes kept as globals. */
extern const char *const jswBuiltInObjectNames[];
extern const uint8_t jswBuiltInObjectNameCount;

typedef struct {
  const char *name;
  JsnFunction maker;
} JswLibrary;
extern const JswLibrary jswBuiltInLibraries[];
extern const uint8_t jswBuiltInLibraryCount;

typedef void (*JswHookFn)(void);
typedef bool (*JswIdleFn)(void);
extern const JswHookFn jswInitHooks[];
extern const uint8_t jswInitHookCount;
extern const JswHookFn jswKillHooks[];
extern const uint8_t jswKillHookCount;
extern const JswIdleFn jswIdleHooks[];
extern const uint8_t jswIdleHookCount;

/* ---- lookups (src/jswrapper.cpp) ------------------------------------------- */
/* The built-in member `name` of parent (or the built-in global `name` when
 * parent is null or the global object): a new native function, the result
 * of a getter, or undefined. */
JsVar *jswFindBuiltInFunction(JsVar *parent, const char *name);
/* False when no table holds `name`: no value has such a built-in member. */
bool jswMayBeBuiltInMemberName(const char *name);
/* One table: a native function for a normal entry, or a getter's result
 * (called with parent as `this`); undefined when absent. */
JsVar *jswBinarySearch(const JswSymList *symbolsPtr, JsVar *parent, const char *name);
/* The entry for name in a table, or null. */
const JswSymPtr *jswFindSymbol(const JswSymList *symbolsPtr, const char *name);
static inline const char *jswGetSymbolName(const JswSymList *list, int i) {
  return &list->symbolChars[list->symbols[i].strOffset];
}

const JswSymList *jswGetSymbolListForObject(JsVar *parent);
const JswSymList *jswGetSymbolListForObjectProto(JsVar *parent);
const JswSymList *jswGetSymbolListForConstructorProto(JsVar *constructor);

bool jswIsBuiltInObject(const char *name);
const char *jswGetBasicObjectName(JsVar *var);
const char *jswGetBasicObjectPrototypeName(const char *name);

/* The object-maker of a module `require` can load, or null. */
JsnFunction jswGetBuiltInLibrary(const char *name);
const char *jswGetBuiltInLibraryNames(void);
/* Module source text built into the program (none are). */
const char *jswGetBuiltInJSLibrary(const char *name);

void jswInit(void);
void jswKill(void);
/* True when any library's idle step did work. */
bool jswIdle(void);

/* Declarations of every annotated built-in and generated adapter. */
#include "jswrap_decls.h"
