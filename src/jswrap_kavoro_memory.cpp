/*
 * K's view of memory: copies of raw memory areas, the addresses of values,
 * how many blocks values use, and the bridge to machine code.
 *
 * Addresses are the board's (jshmemory.h): the emulated flash and the pool,
 * never a host pointer, so a script can neither learn where the process
 * lives nor reach past the two windows. Machine code cannot be called on
 * this board: a native call is checked as far as its signature and then
 * refused.
 */
#include <cstring>
#include <vector>

#include "jshmemory.h"
#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

#define MEMORY_AREA_MAX 65535
/* Stack left for the caller when the size tree stops descending. */
#define SIZE_TREE_STACK_RESERVE 8192

//@jsw static K memoryArea int,int -> jsvar
JsVar *jswrap_kavoro_memoryArea(JsVarInt addr, JsVarInt len) {
  if (len < 0) return 0;
  if (len > MEMORY_AREA_MAX) {
    jsExceptionHere(JSET_ERROR, "Memory area is too long (>%d bytes)", MEMORY_AREA_MAX);
    return 0;
  }
  std::vector<char> bytes((size_t)len);
  if (!jshMemoryRead((uint32_t)addr, bytes.data(), bytes.size())) {
    jsExceptionHere(JSET_ERROR, "Address 0x%x is not readable or writable here", (JsVarInt)(uint32_t)addr);
    return 0;
  }
  return jsvNewStringOfLength((unsigned int)len, bytes.data());
}

//@jsw static K getAddressOf jsvar,bool -> int
JsVarInt jswrap_kavoro_getAddressOf(JsVar *v, bool flatAddress) {
  if (!v) return 0;
  if (!flatAddress) return (JsVarInt)jshMemoryAddressOf(v);
  size_t len = 0;
  char *data = jsvGetDataPointer(v, &len);
  return data ? (JsVarInt)jshMemoryAddressOf(data) : 0;
}

/* ------------------------------------------------------------- getSizeOf */

static bool onPath(const std::vector<JsVarRef> &path, JsVar *v) {
  JsVarRef ref = jsvGetRef(v);
  for (JsVarRef r : path)
    if (r == ref) return true;
  return false;
}

/* path holds the values being described, so a member that leads back to one
 * of them is sized but not opened again: a cyclic structure ends. */
static JsVar *sizeTree(JsVar *v, JsVarInt depth, std::vector<JsVarRef> &path) {
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  path.push_back(jsvGetRef(v));
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, v);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *key = jsvObjectIteratorGetKey(&it);
    JsVar *value = jsvObjectIteratorGetValue(&it);
    JsVar *entry = jsvNewObject();
    if (entry) {
      jsvObjectSetChildAndUnLock(entry, "name", jsvAsString(key));
      jsvObjectSetChildAndUnLock(entry, "size", jsvNewFromInteger(jsvCountJsVarsUsed(key)));
      if (depth != 1 && jsvHasChildren(value) && !onPath(path, value) &&
          jsuGetFreeStack() > SIZE_TREE_STACK_RESERVE)
        jsvObjectSetChildAndUnLock(entry, "more", sizeTree(value, depth - 1, path));
      jsvArrayPushAndUnLock(arr, entry);
    }
    jsvUnLock2(key, value);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  path.pop_back();
  return arr;
}

//@jsw static K getSizeOf jsvar,int -> jsvar
JsVar *jswrap_kavoro_getSizeOf(JsVar *v, JsVarInt depth) {
  if (depth <= 0 || !jsvHasChildren(v)) return jsvNewFromInteger(jsvCountJsVarsUsed(v));
  std::vector<JsVarRef> path;
  return sizeTree(v, depth, path);
}

/* ------------------------------------------------------------ nativeCall */

/* The argument type a signature word names, or -1. */
static int signatureType(void) {
  if (lex->tk == LEX_R_VOID) return JSWAT_VOID;
  if (lex->tk != LEX_ID) return -1;
  static const struct {
    const char *word;
    int type;
  } words[] = {{"JsVar", JSWAT_JSVAR}, {"bool", JSWAT_BOOL},  {"int", JSWAT_INT32},
               {"Pin", JSWAT_PIN},     {"double", JSWAT_JSVARFLOAT}};
  const char *token = jslGetTokenValueAsString();
  for (const auto &w : words)
    if (!strcmp(token, w.word)) return w.type;
  return -1;
}

static void signatureError(int typesRead) {
  jsExceptionHere(JSET_ERROR, "Error Parsing signature at argument number %d", typesRead);
}

/* Reads "ret(arg,...)" from the current lexer; false after raising an error. */
static bool parseSignature(unsigned int *argTypes) {
  int type = signatureType();
  if (type < 0) {
    signatureError(0);
    return false;
  }
  *argTypes = (unsigned int)type;
  jslGetNextToken();
  if (!jslMatch('(')) return false;
  int typesRead = 1;
  while (lex->tk != ')') {
    if (typesRead > 1) {
      if (lex->tk != ',') {
        signatureError(typesRead);
        return false;
      }
      jslGetNextToken();
    }
    type = signatureType();
    if (type >= 0) *argTypes |= (unsigned int)type << (JSWAT_BITS * typesRead);
    if (type < 0 || *argTypes >= 65536) {
      signatureError(typesRead);
      return false;
    }
    jslGetNextToken();
    typesRead++;
  }
  return jslMatch(')');
}

//@jsw static K nativeCall int,jsvar,jsvar -> jsvar
JsVar *jswrap_kavoro_nativeCall(JsVarInt addr, JsVar *signature, JsVar *data) {
  NOT_USED(addr);
  NOT_USED(data);
  unsigned int argTypes = 0;
  if (signature) {
    if (!jsvIsString(signature)) {
      jsExceptionHere(JSET_ERROR, "Invalid Signature");
      return 0;
    }
    JsLex sigLex;
    JsLex *oldLex = jslSetLex(&sigLex);
    jslInit(signature);
    bool parsed = parseSignature(&argTypes);
    jslKill();
    jslSetLex(oldLex);
    if (!parsed) return 0;
  }
  jsExceptionHere(JSET_ERROR, "K.nativeCall is not supported on this board: it cannot run machine code");
  return 0;
}
