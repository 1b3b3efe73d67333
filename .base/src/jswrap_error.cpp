/*
 * Error classes: plain objects whose `__proto__` is the class's prototype,
 * carrying "message" (when one was given) and "type" (the class name); the
 * executor adds "stack" when the error is caught or reported. The five
 * classes are separate: none inherits from another.
 */
#include "jswrap_error.h"

#include "jsvar.h"
#include "jsparse.h"
#include "jswrapper.h"

JsVar *_jswrap_error_constructor(JsVar *msg, const char *type) {
  JsVar *error = jspNewObject(0, type);
  if (!error) return 0;
  if (msg) jsvObjectSetChildAndUnLock(error, "message", jsvAsString(msg));
  jsvObjectSetChildAndUnLock(error, "type", jsvNewFromString(type));
  return error;
}

//@jsw constructor Error Error jsvar -> jsvar
JsVar *jswrap_error_constructor(JsVar *msg) { return _jswrap_error_constructor(msg, "Error"); }

//@jsw constructor SyntaxError SyntaxError jsvar -> jsvar
JsVar *jswrap_syntaxerror_constructor(JsVar *msg) { return _jswrap_error_constructor(msg, "SyntaxError"); }

//@jsw constructor TypeError TypeError jsvar -> jsvar
JsVar *jswrap_typeerror_constructor(JsVar *msg) { return _jswrap_error_constructor(msg, "TypeError"); }

//@jsw constructor InternalError InternalError jsvar -> jsvar
JsVar *jswrap_internalerror_constructor(JsVar *msg) { return _jswrap_error_constructor(msg, "InternalError"); }

//@jsw constructor ReferenceError ReferenceError jsvar -> jsvar
JsVar *jswrap_referenceerror_constructor(JsVar *msg) { return _jswrap_error_constructor(msg, "ReferenceError"); }

//@jsw method Error toString this -> jsvar
//@jsw method SyntaxError toString this -> jsvar
//@jsw method TypeError toString this -> jsvar
//@jsw method InternalError toString this -> jsvar
//@jsw method ReferenceError toString this -> jsvar
JsVar *jswrap_error_toString(JsVar *parent) {
  JsVar *type = jsvObjectGetChild(parent, "type", 0);
  if (!type) type = jsvNewFromString("Error");
  if (!type) return 0;
  JsVar *msg = jsvObjectGetChild(parent, "message", 0);
  if (!msg) return type;
  JsVar *text = jsvVarPrintf("%v: %v", type, msg);
  jsvUnLock2(type, msg);
  return text;
}
