/*
 * The `Storage` library: files of the flash file store, by names of up to
 * 8 characters. A longer name raises an error: cut to 8 it would address
 * (and overwrite) another file.
 */
#include "jsflash.h"
#include "jsutils.h"
#include "jsvar.h"
#include "jswrap_json.h"
#include "jswrapper.h"

#define STORAGE_MAX_NAME 8

/* The store's name for a file; false after raising the error for a name
 * that does not fit. */
static bool storageName(JsVar *name, JsfFileName *result) {
  JsVar *text = jsvAsString(name);
  size_t length = text ? jsvGetStringLength(text) : 0;
  if (length > STORAGE_MAX_NAME)
    jsExceptionHere(JSET_ERROR, "File name %q is too long: Storage names have at most %d characters", text,
                    STORAGE_MAX_NAME);
  jsvUnLock(text);
  *result = jsfNameFromVar(name);
  return length <= STORAGE_MAX_NAME;
}

//@jsw library Storage

//@jsw static Storage eraseAll - -> void
void jswrap_storage_eraseAll(void) {
  jsfEraseAll();
}

//@jsw static Storage erase jsvar -> void
void jswrap_storage_erase(JsVar *name) {
  JsfFileName file;
  if (storageName(name, &file)) jsfEraseFile(file);
}

//@jsw static Storage read jsvar -> jsvar
JsVar *jswrap_storage_read(JsVar *name) {
  JsfFileName file;
  return storageName(name, &file) ? jsfReadFile(file) : 0;
}

//@jsw static Storage readJSON jsvar -> jsvar
JsVar *jswrap_storage_readJSON(JsVar *name) {
  JsfFileName file;
  JsVar *text = storageName(name, &file) ? jsfReadFile(file) : 0;
  if (!text) return 0;
  JsVar *value = jswrap_json_parse(text);
  jsvUnLock(text);
  return value;
}

//@jsw static Storage readArrayBuffer jsvar -> jsvar
JsVar *jswrap_storage_readArrayBuffer(JsVar *name) {
  JsfFileName file;
  JsVar *text = storageName(name, &file) ? jsfReadFile(file) : 0;
  if (!text) return 0;
  JsVar *buffer = jsvNewArrayBufferFromString(text, 0);
  jsvUnLock(text);
  return buffer;
}

//@jsw static Storage write jsvar,jsvar,int,int -> bool
bool jswrap_storage_write(JsVar *name, JsVar *data, JsVarInt offset, JsVarInt size) {
  JsfFileName file;
  if (!storageName(name, &file)) return false;
  if (jsvIsObject(data)) {
    JsVar *text = jswrap_json_stringify(data, 0, 0);
    bool ok = text && jsfWriteFile(file, text, JSFF_NONE, 0, 0);
    jsvUnLock(text);
    return ok;
  }
  return jsfWriteFile(file, data, JSFF_NONE, offset, size);
}

//@jsw static Storage list - -> jsvar
JsVar *jswrap_storage_list(void) {
  return jsfListFiles();
}

//@jsw static Storage compact - -> void
void jswrap_storage_compact(void) {
  jsfCompact();
}

//@jsw static Storage getFree - -> int
JsVarInt jswrap_storage_getFree(void) {
  return (JsVarInt)jsfGetFreeSpace(0, true);
}
