/*
 * The stream buffer: data for an object goes to its "data" listeners at
 * once, or is kept in the hidden member "buf" until read.
 *
 * Invariant: appending never takes "buf" past STREAM_BUFFER_SIZE
 * characters, so input nobody reads costs a bounded number of blocks (only
 * one delivery into an empty buffer can be longer, and it is kept whole).
 */
#include "jswrap_stream.h"

#include "jsinteractive.h"
#include "jsvar.h"
#include "jswrapper.h"

#define STREAM_BUFFER_NAME "\xFF" "buf"

bool jswrap_stream_pushData(JsVar *object, JsVar *data, bool force) {
  JsVar *handler = jsvObjectGetChild(object, "#ondata", 0);
  if (handler) {
    if (!jsiExecuteEventCallback(object, handler, 1, &data)) {
      jsError("Error processing Serial data handler - removing it.");
      jsErrorFlags |= JSERR_CALLBACK;
      jsvObjectRemoveChild(object, "#ondata");
    }
    jsvUnLock(handler);
    return true;
  }
  JsVar *buf = jsvObjectGetChild(object, STREAM_BUFFER_NAME, 0);
  if (!jsvIsString(buf)) {
    jsvUnLock(buf);
    jsvObjectSetChild(object, STREAM_BUFFER_NAME, data);
    return true;
  }
  size_t held = jsvGetStringLength(buf);
  size_t incoming = jsvGetStringLength(data);
  bool fits = held + incoming <= STREAM_BUFFER_SIZE;
  if (fits || force) {
    JsVar *joined = jsvNewFromStringVar(buf, 0, JSVAPPENDSTRINGVAR_MAXLENGTH);
    if (joined) {
      jsvAppendStringVar(joined, data, 0, fits ? incoming : STREAM_BUFFER_SIZE - held);
      jsvObjectSetChild(object, STREAM_BUFFER_NAME, joined);
    }
    jsvUnLock(joined);
    if (!fits) jsErrorFlags |= JSERR_BUFFER_FULL;
  }
  jsvUnLock(buf);
  return fits;
}

JsVarInt jswrap_stream_available(JsVar *parent) {
  if (!jsvIsObject(parent)) return 0;
  JsVar *buf = jsvObjectGetChild(parent, STREAM_BUFFER_NAME, 0);
  JsVarInt chars = jsvIsString(buf) ? (JsVarInt)jsvGetStringLength(buf) : 0;
  jsvUnLock(buf);
  return chars;
}

JsVar *jswrap_stream_read(JsVar *parent, JsVarInt chars) {
  if (!jsvIsObject(parent)) return 0;
  JsVar *buf = jsvObjectGetChild(parent, STREAM_BUFFER_NAME, 0);
  if (!jsvIsString(buf)) {
    jsvUnLock(buf);
    return jsvNewFromEmptyString();
  }
  if (chars <= 0 || (size_t)chars >= jsvGetStringLength(buf)) {
    jsvObjectRemoveChild(parent, STREAM_BUFFER_NAME);
    return buf;
  }
  JsVar *front = jsvNewFromStringVar(buf, 0, (size_t)chars);
  JsVar *rest = jsvNewFromStringVar(buf, (size_t)chars, JSVAPPENDSTRINGVAR_MAXLENGTH);
  if (front && rest) jsvObjectSetChild(parent, STREAM_BUFFER_NAME, rest);
  jsvUnLock2(rest, buf);
  return front;
}
