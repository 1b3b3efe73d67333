/*
 * The `Storage` library: files of the flash file store, by names of up to
 * 8 characters (longer names address the file of their first 8).
 */
#include "jsflash.h"
#include "jsvar.h"
#include "jswrap_json.h"
#include "jswrapper.h"

//@jsw library Storage

//@jsw static Storage eraseAll - -> void
void jswrap_storage_eraseAll(void) {
  jsfEraseAll();
}

//@jsw static Storage erase jsvar -> void
void jswrap_storage_erase(JsVar *name) {
  jsfEraseFile(jsfNameFromVar(name));
}

//@jsw static Storage read jsvar -> jsvar
JsVar *jswrap_storage_read(JsVar *name) {
  return jsfReadFile(jsfNameFromVar(name));
}

//@jsw static Storage readJSON jsvar -> jsvar
JsVar *jswrap_storage_readJSON(JsVar *name) {
  JsVar *text = jsfReadFile(jsfNameFromVar(name));
  if (!text) return 0;
  JsVar *value = jswrap_json_parse(text);
  jsvUnLock(text);
  return value;
}

//@jsw static Storage readArrayBuffer jsvar -> jsvar
JsVar *jswrap_storage_readArrayBuffer(JsVar *name) {
  JsVar *text = jsfReadFile(jsfNameFromVar(name));
  if (!text) return 0;
  JsVar *buffer = jsvNewArrayBufferFromString(text, 0);
  jsvUnLock(text);
  return buffer;
}

//@jsw static Storage write jsvar,jsvar,int,int -> bool
bool jswrap_storage_write(JsVar *name, JsVar *data, JsVarInt offset, JsVarInt size) {
  if (jsvIsObject(data)) {
    JsVar *text = jswrap_json_stringify(data, 0, 0);
    bool ok = text && jsfWriteFile(jsfNameFromVar(name), text, JSFF_NONE, 0, 0);
    jsvUnLock(text);
    return ok;
  }
  return jsfWriteFile(jsfNameFromVar(name), data, JSFF_NONE, offset, size);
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
