/*
 * The `Flash` library: raw pages of the emulated flash. Writes follow the
 * rules of real flash: whole words only, and bits can only be cleared.
 */
#include "jsflash.h"
#include "jsvar.h"
#include "jswrapper.h"

//@jsw library Flash

//@jsw static Flash getPage int -> jsvar
JsVar *jswrap_flash_getPage(JsVarInt addr) {
  uint32_t start = 0, length = 0;
  if (!jshFlashGetPage((uint32_t)addr, &start, &length)) return 0;
  JsVar *page = jsvNewObject();
  if (!page) return 0;
  jsvObjectSetChildAndUnLock(page, "addr", jsvNewFromInteger((JsVarInt)start));
  jsvObjectSetChildAndUnLock(page, "length", jsvNewFromInteger((JsVarInt)length));
  return page;
}

//@jsw static Flash getFree - -> jsvar
JsVar *jswrap_flash_getFree(void) {
  JsVar *areas = jshFlashGetFree();
  return areas ? areas : jsvNewEmptyArray();
}

//@jsw static Flash erasePage jsvar -> void
void jswrap_flash_erasePage(JsVar *addr) {
  if (!jsvIsInt(addr)) {
    jsExceptionHere(JSET_ERROR, "Address should be an integer, got %t", addr);
    return;
  }
  jshFlashErasePage((uint32_t)jsvGetInteger(addr));
}

//@jsw static Flash write jsvar,int -> void
void jswrap_flash_write(JsVar *data, JsVarInt addr) {
  if (jsvIsUndefined(data)) {
    jsExceptionHere(JSET_ERROR, "Data is not defined");
    return;
  }
  jsfWithDataBytes(data, [&](const uint8_t *bytes, size_t length) {
    if ((addr & 3) || (length & 3)) {
      jsExceptionHere(JSET_ERROR, "Data and address must be multiples of 4");
      return;
    }
    if (length) jshFlashWrite((void *)bytes, (uint32_t)addr, (uint32_t)length);
  });
}

//@jsw static Flash read int,int -> jsvar
JsVar *jswrap_flash_read(JsVarInt length, JsVarInt addr) {
  if (length <= 0) return 0;
  JsVar *arr = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, length);
  if (!arr) return 0;
  size_t size = 0;
  uint8_t *bytes = (uint8_t *)jsvGetDataPointer(arr, &size);
  for (JsVarInt i = 0; i < length; i++) {
    uint8_t byte = 0;
    jshFlashRead(&byte, (uint32_t)addr + (uint32_t)i, 1);
    if (bytes && (size_t)i < size) {
      bytes[i] = byte;
    } else {
      JsVar *value = jsvNewFromInteger(byte);
      jsvArrayBufferSet(arr, (size_t)i, value);
      jsvUnLock(value);
    }
  }
  return arr;
}
