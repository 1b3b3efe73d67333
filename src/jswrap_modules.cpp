/*
 * `require` and the `Modules` cache. A module's exports are cached in the
 * hidden root's "modules" object under the module name, so a module is
 * loaded once per interpreter state (and survives save()).
 *
 * Sources, in order: the cache, the built-in libraries, a file of the flash
 * store, built-in module texts, then "node_modules/<name>.js" on disk. A
 * name starting "./", "../" or "/" is a file found as node finds it:
 * relative to the module file whose code calls require (its scope holds
 * the file's path as a hidden member), else to the running script, else to
 * the working directory; tried as given, with ".js", then as a directory's
 * "index.js". Such a module is cached under its resolved absolute path.
 *
 * Invariant: only a module whose text ran without an error is cached; a
 * file module is cached while it runs (so a require cycle gets the exports
 * made so far, as in node) and removed again if it fails.
 */
#include "jswrap_modules.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "jsflash.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

static const size_t MODULE_NAME_MAX = 128;
#define MODULE_FILE_NAME "\xFF" "mfl"

/* Directory of the script given on the command line; empty at the console
 * and for -e, where relative names start from the working directory. */
static std::string scriptDirectory;

static std::string directoryOf(const std::string &path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

void jswrap_modules_setScriptPath(const char *path) {
  char resolved[PATH_MAX];
  scriptDirectory = realpath(path, resolved) ? directoryOf(resolved) : directoryOf(path);
}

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

static bool isRegularFile(const std::string &path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

static bool isFileModuleName(const char *name) {
  return name[0] == '/' || !strcmp(name, ".") || !strcmp(name, "..") || !strncmp(name, "./", 2) ||
         !strncmp(name, "../", 3);
}

/* The directory require's caller lives in: the innermost module file on
 * the scope chain, else the script's, else the working directory. */
static std::string callerDirectory() {
  for (int i = execInfo.scopeCount - 1; i >= 0; i--) {
    JsVar *file = jsvIsObject(execInfo.scopes[i]) ? jsvObjectGetChild(execInfo.scopes[i], MODULE_FILE_NAME, 0) : 0;
    if (jsvIsString(file)) {
      char path[PATH_MAX];
      jsvGetString(file, path, sizeof(path));
      jsvUnLock(file);
      return directoryOf(path);
    }
    jsvUnLock(file);
  }
  return scriptDirectory.empty() ? "." : scriptDirectory;
}

/* The absolute path of the file a relative or absolute module name means,
 * or empty when there is none. */
static std::string resolveModuleFile(const char *name) {
  std::string base = name[0] == '/' ? std::string(name) : callerDirectory() + "/" + name;
  const std::string candidates[] = {base, base + ".js", base + "/index.js"};
  for (const std::string &candidate : candidates) {
    char resolved[PATH_MAX];
    if (isRegularFile(candidate) && realpath(candidate.c_str(), resolved)) return resolved;
  }
  return "";
}

/* Runs a module file's text with its own exports, module, __filename and
 * __dirname; the exports are cached under path while it runs. */
static JsVar *modRunFile(JsVar *source, JsVar *path) {
  char pathText[PATH_MAX];
  jsvGetString(path, pathText, sizeof(pathText));
  JsVar *scope = jsvNewObject();
  JsVar *exports = jsvNewObject();
  JsVar *dir = jsvNewFromString(directoryOf(pathText).c_str());
  if (!scope || !exports || !dir) {
    jsvUnLock3(scope, exports, dir);
    return 0;
  }
  jsvObjectSetChild(scope, "exports", exports);
  jsvObjectSetChild(scope, "module", scope);
  jsvObjectSetChild(scope, MODULE_FILE_NAME, path);
  jsvObjectSetChild(scope, "__filename", path);
  jsvObjectSetChild(scope, "__dirname", dir);
  modAddToCache(path, exports);
  JsVar *oldThis = execInfo.thisVar;
  execInfo.thisVar = exports;
  jsvUnLock(jspEvaluateVar(source, scope, 0));
  execInfo.thisVar = oldThis;
  JsVar *result = jsvObjectGetChild(scope, "exports", 0);
  jsvObjectRemoveChild(scope, "module");
  jsvUnLock3(scope, exports, dir);
  if (jspHasError() || !result) {
    JsVar *cache = modGetCache(false);
    JsVar *entry = cache ? jsvFindChildFromVar(cache, path, false) : 0;
    if (entry) jsvRemoveChild(cache, entry);
    jsvUnLock3(entry, cache, result);
    return 0;
  }
  return result;
}

/* A module file named relative to its caller; *key becomes the cache key. */
static JsVar *modLoadFile(const char *nameText, JsVar **key) {
  std::string path = resolveModuleFile(nameText);
  if (path.empty()) return 0;
  *key = jsvNewFromString(path.c_str());
  if (!*key) return 0;
  JsVar *cache = modGetCache(false);
  JsVar *cached = cache ? jsvFindChildFromVar(cache, *key, false) : 0;
  jsvUnLock(cache);
  if (cached) return jsvSkipNameAndUnLock(cached);
  JsVar *source = modReadHostFile(path);
  if (!source) return 0;
  JsVar *exports = modRunFile(source, *key);
  jsvUnLock(source);
  return exports;
}

/* Module text of a non-file source; nothing when it raised an error. */
static JsVar *modRunText(JsVar *source) {
  JsVar *exports = jspEvaluateModule(source);
  if (jspHasError()) {
    jsvUnLock(exports);
    return 0;
  }
  return exports;
}

static JsVar *modLoad(JsVar *name, const char *nameText) {
  JsnFunction maker = jswGetBuiltInLibrary(nameText);
  if (maker) return jsvNewNativeFunction(maker, 0);
  if (jsvGetStringLength(name) <= 8) {
    JsVar *source = jsfReadFile(jsfNameFromVar(name));
    if (source) {
      JsVar *exports = modRunText(source);
      jsvUnLock(source);
      return exports;
    }
  }
  const char *builtIn = jswGetBuiltInJSLibrary(nameText);
  if (builtIn) {
    JsVar *source = jsvNewFromString(builtIn);
    JsVar *exports = source ? modRunText(source) : 0;
    jsvUnLock(source);
    return exports;
  }
  JsVar *source = modReadHostFile(std::string("node_modules/") + nameText + ".js");
  if (!source) return 0;
  JsVar *exports = modRunText(source);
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
  if (strlen(nameText) != jsvGetStringLength(moduleName)) {
    jsExceptionHere(JSET_ERROR, "Module %q not found", moduleName);
    return 0;
  }
  JsVar *key = 0;
  JsVar *exports = 0;
  if (isFileModuleName(nameText)) {
    exports = modLoadFile(nameText, &key);
  } else {
    JsVar *cache = modGetCache(false);
    JsVar *cached = cache ? jsvFindChildFromVar(cache, moduleName, false) : 0;
    jsvUnLock(cache);
    if (cached) return jsvSkipNameAndUnLock(cached);
    exports = modLoad(moduleName, nameText);
    key = jsvLockAgain(moduleName);
  }
  if (!exports) {
    if (!jspHasError()) jsExceptionHere(JSET_ERROR, "Module %s not found", nameText);
    jsvUnLock(key);
    return 0;
  }
  if (key) modAddToCache(key, exports);
  jsvUnLock(key);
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
      JsVar *key = jsvObjectIteratorGetKey(&it);
      jsvArrayPushAndUnLock(names, jsvCopyNameOnly(key, false, false));
      jsvUnLock(key);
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
  if (jspHasError()) {
    jsvUnLock(exports);
    return;
  }
  if (!exports) {
    jsExceptionHere(JSET_ERROR, "Unable to load module %q", id);
    return;
  }
  modAddToCache(id, exports);
  jsvUnLock(exports);
}
