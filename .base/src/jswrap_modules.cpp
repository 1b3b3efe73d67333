/*
 * `require` and the `Modules` cache. A module's exports are cached in the
 * hidden root's "modules" object under the module name, so a module is
 * loaded once per interpreter state (and survives save()).
 *
 * Sources, in order: the cache, the built-in libraries, a file of the flash
 * store, built-in module texts, then "node_modules/<name>.js" on disk.
 */
#include <stdio.h>

#include <string>

#include "jsflash.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

static const size_t MODULE_NAME_MAX = 128;

static JsVar *modGetCache(bool create) {
  return jsvObjectGetChild(execInfo.hiddenRoot, "modules", create ? (JsVarFlags)JSV_OBJECT : (JsVarFlags)0);
}

static void modAddToCache(JsVar *name, JsVar *exports) {
  JsVar *cache = modGetCache(true);
  if (cache) jsvObjectSetChildVar(cache, name, exports);
  jsvUnLock(cache);
}

/* The text of a file of the host file system, or null when it is missing or empty. */
static JsVar *modReadHostFile(const std::string &path) {
  FILE *file = fopen(path.c_str(), "rb");
  if (!file) return 0;
  JsVar *text = jsvNewFromEmptyString();
  char chunk[512];
  size_t n;
  while (text && (n = fread(chunk, 1, sizeof(chunk), file)) > 0) jsvAppendStringBuf(text, chunk, n);
  fclose(file);
  if (text && jsvGetStringLength(text) == 0) {
    jsvUnLock(text);
    return 0;
  }
  return text;
}

static JsVar *modLoad(JsVar *name, const char *nameText) {
  JsnFunction maker = jswGetBuiltInLibrary(nameText);
  if (maker) return jsvNewNativeFunction(maker, 0);
  if (jsvGetStringLength(name) <= 8) {
    JsVar *source = jsfReadFile(jsfNameFromVar(name));
    if (source) {
      JsVar *exports = jspEvaluateModule(source);
      jsvUnLock(source);
      return exports;
    }
  }
  const char *builtIn = jswGetBuiltInJSLibrary(nameText);
  if (builtIn) {
    JsVar *source = jsvNewFromString(builtIn);
    JsVar *exports = source ? jspEvaluateModule(source) : 0;
    jsvUnLock(source);
    return exports;
  }
  JsVar *source = modReadHostFile(std::string("node_modules/") + nameText + ".js");
  if (!source) return 0;
  JsVar *exports = jspEvaluateModule(source);
  jsvUnLock(source);
  return exports;
}

//@jsw function global require jsvar -> jsvar
JsVar *jswrap_require(JsVar *moduleName) {
  if (!jsvIsString(moduleName)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting a module name as a string, but got %t", moduleName);
    return 0;
  }
  char nameText[MODULE_NAME_MAX + 1];
  if (jsvGetStringLength(moduleName) >= MODULE_NAME_MAX) {
    jsExceptionHere(JSET_TYPEERROR, "Module name too long (max 128 chars)");
    return 0;
  }
  jsvGetString(moduleName, nameText, sizeof(nameText));
  JsVar *cache = modGetCache(false);
  JsVar *cached = cache ? jsvFindChildFromVar(cache, moduleName, false) : 0;
  jsvUnLock(cache);
  if (cached) return jsvSkipNameAndUnLock(cached);
  JsVar *exports = modLoad(moduleName, nameText);
  if (!exports) {
    if (!jspHasError()) jsExceptionHere(JSET_ERROR, "Module %s not found", nameText);
    return 0;
  }
  modAddToCache(moduleName, exports);
  return exports;
}

//@jsw static Modules getCached - -> jsvar
JsVar *jswrap_modules_getCached(void) {
  JsVar *names = jsvNewEmptyArray();
  JsVar *cache = modGetCache(false);
  if (names && cache) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, cache);
    while (jsvObjectIteratorHasValue(&it)) {
      jsvArrayPushAndUnLock(names, jsvCopyNameOnly(jsvObjectIteratorGetKey(&it), false, false));
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  }
  jsvUnLock(cache);
  return names;
}

//@jsw static Modules removeCached jsvar -> void
void jswrap_modules_removeCached(JsVar *id) {
  if (!jsvIsString(id)) {
    jsExceptionHere(JSET_ERROR, "The argument to removeCached must be a string");
    return;
  }
  JsVar *cache = modGetCache(false);
  JsVar *entry = cache ? jsvFindChildFromVar(cache, id, false) : 0;
  if (entry)
    jsvRemoveChild(cache, entry);
  else
    jsExceptionHere(JSET_ERROR, "Module %q not found", id);
  jsvUnLock2(entry, cache);
}

//@jsw static Modules removeAllCached - -> void
void jswrap_modules_removeAllCached(void) {
  JsVar *cache = modGetCache(false);
  if (cache) jsvRemoveAllChildren(cache);
  jsvUnLock(cache);
}

//@jsw static Modules addCached jsvar,jsvar -> void
void jswrap_modules_addCached(JsVar *id, JsVar *sourceCode) {
  if (!jsvIsString(id) || !(jsvIsString(sourceCode) || jsvIsFunction(sourceCode))) {
    jsExceptionHere(JSET_ERROR, "args must be addCached(string, string|function)");
    return;
  }
  JsVar *exports = jspEvaluateModule(sourceCode);
  if (!exports) {
    jsExceptionHere(JSET_ERROR, "Unable to load module %q", id);
    return;
  }
  modAddToCache(id, exports);
  jsvUnLock(exports);
}
