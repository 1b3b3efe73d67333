/*
 * Object, Object.prototype, Boolean, Function and Function.prototype, and
 * the event-emitter methods (on, emit, removeListener, removeAllListeners)
 * that every object has.
 *
 * Listeners live on the emitting object as the hidden member "#on<event>":
 * one listener, or an array of them once there is more than one. Emitting
 * only queues them; the event loop runs them after the current code.
 * Every walk up a `__proto__` chain is bounded, so a cycle cannot hang it.
 */
#include "jswrap_object.h"

#include "jsvar.h"
#include "jsvariterator.h"
#include "jsparse.h"
#include "jspin.h"
#include "jswrapper.h"
#include "jsinteractive.h"

#define JSW_MAX_PROTO_DEPTH 64
#define JSW_EMIT_MAX_ARGS 4
#define JSW_APPLY_MAX_ARGS 64
/* Radix-2 text of the largest double, with sign and terminator. */
#define JSW_RADIX_TEXT_SIZE 1100

/* ------------------------------------------------------------- Object */

//@jsw constructor Object Object jsvar -> jsvar
JsVar *jswrap_object_constructor(JsVar *value) {
  if (jsvIsObject(value) || jsvIsArray(value) || jsvIsFunction(value)) return jsvLockAgain(value);
  const char *className = jswGetBasicObjectName(value);
  if (!value || jsvIsNull(value) || !className) return jsvNewObject();
  JsVar *constructor = jsvSkipNameAndUnLock(jspGetNamedVariable(className));
  JsVar *result = jsvIsFunction(constructor) ? jspExecuteFunction(constructor, 0, 1, &value) : 0;
  jsvUnLock(constructor);
  return result;
}

/* Adds the names of one built-in table. */
static void jswrap_object_add_table_names(const JswSymList *list, JswObjectKeyCallback callback, void *data) {
  if (!list) return;
  for (unsigned int i = 0; i < list->symbolCount; i++) {
    JsVar *name = jsvNewFromString(jswGetSymbolName(list, (int)i));
    if (!name) return;
    callback(data, name, true);
    jsvUnLock(name);
  }
}

/* Adds a table unless it was added already during this walk. */
static void jswrap_object_add_table_once(const JswSymList *list, const JswSymList **added, int *addedCount,
                                         JswObjectKeyCallback callback, void *data) {
  if (!list) return;
  for (int i = 0; i < *addedCount; i++)
    if (added[i] == list) return;
  if (*addedCount < JSW_MAX_PROTO_DEPTH + 2) added[(*addedCount)++] = list;
  jswrap_object_add_table_names(list, callback, data);
}

void jswrap_object_keys_or_property_names_cb(JsVar *obj, bool includeNonEnumerable, bool includePrototype,
                                             JswObjectKeyCallback callback, void *data) {
  if (jsvIsIterable(obj)) {
    JsvIsInternalChecker checker = jsvGetInternalFunctionCheckerFor(obj);
    JsvIterator it;
    jsvIteratorNew(&it, obj, JSIF_DEFINED_ARRAY_ElEMENTS);
    while (jsvIteratorHasElement(&it)) {
      JsVar *key = jsvIteratorGetKey(&it);
      if (!(checker && checker(key)) || jsvIsStringEqual(key, "constructor")) {
        JsVar *name = jsvIsName(key) ? jsvCopyNameOnly(key, false, false) : jsvLockAgainSafe(key);
        name = jsvAsArrayIndexAndUnLock(name);
        if (name) callback(data, name, false);
        jsvUnLock(name);
      }
      jsvUnLock(key);
      jsvIteratorNext(&it);
    }
    jsvIteratorFree(&it);
  }

  const JswSymList *added[JSW_MAX_PROTO_DEPTH + 2];
  int addedCount = 0;
  if (includeNonEnumerable) {
    JsVar *constructor = jsvIsObject(obj) ? jsvObjectGetChild(obj, "constructor", 0) : 0;
    if (jsvIsNativeFunction(constructor))
      jswrap_object_add_table_once(jswGetSymbolListForObjectProto(obj), added, &addedCount, callback, data);
    else if (!jsvIsObject(obj) || jsvIsRoot(obj))
      jswrap_object_add_table_once(jswGetSymbolListForObject(obj), added, &addedCount, callback, data);
    jsvUnLock(constructor);
    if (jsvIsArray(obj) || jsvIsString(obj)) {
      JsVar *name = jsvNewFromString("length");
      if (name) callback(data, name, true);
      jsvUnLock(name);
    }
  }

  if (includePrototype) {
    JsVar *proto = jsvIsObject(obj) || jsvIsFunction(obj) ? jsvObjectGetChild(obj, "__proto__", 0) : 0;
    for (int depth = 0; jsvIsObject(proto) && depth < JSW_MAX_PROTO_DEPTH; depth++) {
      jswrap_object_add_table_once(jswGetSymbolListForObjectProto(proto), added, &addedCount, callback, data);
      JsVar *next = jsvObjectGetChild(proto, "__proto__", 0);
      jsvUnLock(proto);
      proto = next;
    }
    jsvUnLock(proto);
    jswrap_object_add_table_once(jswGetSymbolListForObjectProto(obj), added, &addedCount, callback, data);
    jswrap_object_add_table_once(&jswSymbolTables[JSWT_OBJECT_PROTO], added, &addedCount, callback, data);
  }

  if (jsvIsRoot(obj)) {
    for (int pin = 0; pin < 32; pin++) {
      char buf[16];
      jshGetPinString(buf, (Pin)pin);
      JsVar *name = jsvNewFromString(buf);
      if (name) callback(data, name, true);
      jsvUnLock(name);
    }
  }
}

static void jswrap_object_keys_add(void *data, JsVar *name, bool mayRepeat) {
  JsVar *arr = (JsVar *)data;
  if (mayRepeat)
    jsvArrayAddUnique(arr, name);
  else
    jsvArrayPush(arr, name);
}

JsVar *jswrap_object_keys_or_property_names(JsVar *obj, bool includeNonEnumerable, bool includePrototype) {
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  jswrap_object_keys_or_property_names_cb(obj, includeNonEnumerable, includePrototype, jswrap_object_keys_add, arr);
  return arr;
}

//@jsw static Object keys jsvar -> jsvar : jswrap_object_keys_or_property_names(a1, false, false)
//@jsw static Object getOwnPropertyNames jsvar -> jsvar : jswrap_object_keys_or_property_names(a1, true, false)

//@jsw static Object create jsvar,jsvar -> jsvar
JsVar *jswrap_object_create(JsVar *proto, JsVar *propertiesObject) {
  if (!jsvIsObject(proto) && !jsvIsNull(proto)) {
    jsExceptionHere(JSET_TYPEERROR, "Object prototype may only be an Object or null: %t", proto);
    return 0;
  }
  if (jsvIsObject(propertiesObject)) jsExceptionHere(JSET_ERROR, "propertiesObject is not supported yet");
  JsVar *obj = jsvNewObject();
  if (obj && jsvIsObject(proto)) jsvObjectSetChild(obj, "__proto__", proto);
  return obj;
}

/* The member key for a script value: array indices as integers, anything
 * else (undefined included) as its text. */
static JsVar *jswrap_object_property_key(JsVar *name) {
  JsVar *key = jsvAsArrayIndex(name);
  return key ? key : jsvAsString(name);
}

//@jsw method Object hasOwnProperty this,jsvar -> bool
bool jswrap_object_hasOwnProperty(JsVar *parent, JsVar *name) {
  JsVar *propName = jswrap_object_property_key(name);
  if (!propName) return false;
  bool contains = false;
  if (jsvHasChildren(parent)) {
    JsVar *found = jsvFindChildFromVar(parent, propName, false);
    contains = found != 0;
    jsvUnLock(found);
  }
  if (!contains && !jsvIsObject(parent)) {
    const JswSymList *list = jswGetSymbolListForObject(parent);
    if (list) {
      char buf[32];
      jsvGetString(propName, buf, sizeof(buf));
      contains = jswFindSymbol(list, buf) != 0;
    }
  }
  jsvUnLock(propName);
  return contains;
}

//@jsw static Object getOwnPropertyDescriptor jsvar,jsvar -> jsvar
JsVar *jswrap_object_getOwnPropertyDescriptor(JsVar *parent, JsVar *name) {
  if (!jswrap_object_hasOwnProperty(parent, name)) return 0;
  JsVar *propName = jswrap_object_property_key(name);
  JsVar *varName = propName ? jspGetVarNamedField(parent, propName, true) : 0;
  jsvUnLock(propName);
  if (!varName) return 0;
  JsVar *desc = jsvNewObject();
  if (!desc) {
    jsvUnLock(varName);
    return 0;
  }
  JsvIsInternalChecker checker = jsvGetInternalFunctionCheckerFor(parent);
  jsvObjectSetChildAndUnLock(desc, "writable", jsvNewFromBool(true));
  jsvObjectSetChildAndUnLock(desc, "enumerable", jsvNewFromBool(!checker || !checker(varName)));
  jsvObjectSetChildAndUnLock(desc, "configurable", jsvNewFromBool(!jsvIsNewChild(varName)));
  JsVar *value = jsvIsName(varName) ? jsvGetValueOfName(varName) : jsvLockAgain(varName);
  if (jsvIsGetterOrSetter(value)) {
    jsvObjectSetChildAndUnLock(desc, "get", jsvObjectGetChild(value, "get", 0));
    jsvObjectSetChildAndUnLock(desc, "set", jsvObjectGetChild(value, "set", 0));
  } else {
    jsvObjectSetChild(desc, "value", value);
  }
  jsvUnLock2(value, varName);
  return desc;
}

//@jsw static Object defineProperty jsvar,jsvar,jsvar -> jsvar
JsVar *jswrap_object_defineProperty(JsVar *parent, JsVar *propName, JsVar *desc) {
  if (!jsvIsObject(parent)) {
    jsExceptionHere(JSET_ERROR, "First argument must be an object, got %t", parent);
    return 0;
  }
  if (!jsvIsObject(desc)) {
    jsExceptionHere(JSET_ERROR, "Property description must be an object, got %t", desc);
    return 0;
  }
  JsVar *name = jswrap_object_property_key(propName);
  JsVar *getter = jsvObjectGetChild(desc, "get", 0);
  JsVar *setter = jsvObjectGetChild(desc, "set", 0);
  JsVar *value;
  if (getter || setter) {
    value = jsvNewWithFlags(JSV_GET_SET);
    if (value) {
      if (getter) jsvObjectSetChild(value, "get", getter);
      if (setter) jsvObjectSetChild(value, "set", setter);
    }
  } else {
    value = jsvObjectGetChild(desc, "value", 0);
  }
  jsvUnLock2(getter, setter);
  if (name) jsvObjectSetChildVar(parent, name, value);
  jsvUnLock2(name, value);
  return jsvLockAgain(parent);
}

//@jsw static Object defineProperties jsvar,jsvar -> jsvar
JsVar *jswrap_object_defineProperties(JsVar *parent, JsVar *props) {
  if (!jsvIsObject(parent)) {
    jsExceptionHere(JSET_ERROR, "First argument must be an object, got %t\n", parent);
    return 0;
  }
  if (!jsvIsObject(props)) {
    jsExceptionHere(JSET_ERROR, "Second argument must be an object, got %t\n", props);
    return 0;
  }
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, props);
  while (jsvObjectIteratorHasValue(&it) && !jspHasError()) {
    JsVar *key = jsvCopyNameOnly(it.var, false, false);
    JsVar *desc = jsvObjectIteratorGetValue(&it);
    jsvUnLock(jswrap_object_defineProperty(parent, key, desc));
    jsvUnLock2(key, desc);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  return jsvLockAgain(parent);
}

//@jsw static Object getPrototypeOf jsvar -> jsvar
JsVar *jswrap_object_getPrototypeOf(JsVar *object) { return jspGetNamedField(object, "__proto__", false); }

//@jsw static Object setPrototypeOf jsvar,jsvar -> jsvar
JsVar *jswrap_object_setPrototypeOf(JsVar *object, JsVar *proto) {
  JsVar *name = jsvIsObject(object) || jsvIsFunction(object) ? jsvFindChildFromString(object, "__proto__", true) : 0;
  if (!name) {
    jsExceptionHere(JSET_TYPEERROR, "Can't extend %t\n", object);
    return 0;
  }
  jsvSetValueOfName(name, proto);
  jsvUnLock(name);
  return jsvLockAgain(object);
}

//@jsw static Object assign argarray -> jsvar
JsVar *jswrap_object_assign(JsVar *args) {
  JsVar *result = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, args);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *arg = jsvObjectIteratorGetValue(&it);
    jsvObjectIteratorNext(&it);
    if (!arg || jsvIsNull(arg)) {
      jsvUnLock(arg);
      continue;
    }
    if (!jsvIsObject(arg)) {
      jsExceptionHere(JSET_TYPEERROR, "Expecting Object, got %t\n", arg);
      jsvUnLock(arg);
      break;
    }
    if (!result)
      result = jsvLockAgain(arg);
    else
      jsvObjectAppendAll(result, arg);
    jsvUnLock(arg);
  }
  jsvObjectIteratorFree(&it);
  return result;
}

/* ---------------------------------------------------- Object.prototype */

//@jsw method Object clone this -> jsvar
JsVar *jswrap_object_clone(JsVar *parent) { return parent ? jsvCopy(parent, true) : 0; }

//@jsw getter Object.prototype length this -> jsvar
JsVar *jswrap_object_length(JsVar *parent) {
  JsVarInt length;
  if (jsvIsArray(parent)) {
    length = jsvGetArrayLength(parent);
  } else if (jsvIsArrayBuffer(parent)) {
    length = (JsVarInt)jsvGetArrayBufferLength(parent);
  } else if (jsvIsString(parent)) {
    length = (JsVarInt)jsvGetStringLength(parent);
  } else if (jsvIsFunction(parent)) {
    length = 0;
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, parent);
    while (jsvObjectIteratorHasValue(&it)) {
      if (jsvIsFunctionParameter(it.var)) length++;
      jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  } else {
    return 0;
  }
  return jsvNewFromInteger(length);
}

//@jsw method Object valueOf this -> jsvar
JsVar *jswrap_object_valueOf(JsVar *parent) {
  if (!parent) {
    jsExceptionHere(JSET_TYPEERROR, "Invalid type %t for valueOf", parent);
    return 0;
  }
  return jsvLockAgain(parent);
}

//@jsw method Object toString this,jsvar -> jsvar
JsVar *jswrap_object_toString(JsVar *parent, JsVar *arg0) {
  bool isNumber = (jsvIsInt(parent) && !jsvIsPin(parent)) || jsvIsFloat(parent);
  if (isNumber && jsvIsNumeric(arg0) && !jsvIsPin(arg0)) {
    JsVarInt radix = jsvGetInteger(arg0);
    if (radix >= 2 && radix <= 36) {
      char buf[JSW_RADIX_TEXT_SIZE];
      if (jsvIsInt(parent))
        itostr(jsvGetInteger(parent), buf, (unsigned int)radix);
      else
        ftoa_bounded_extra(jsvGetFloat(parent), buf, sizeof(buf), (int)radix, -1);
      return jsvNewFromString(buf);
    }
  }
  return jsvAsString(parent);
}

//@jsw constructor Boolean Boolean jsvar -> bool
bool jswrap_boolean_constructor(JsVar *value) { return jsvGetBool(value); }

/* -------------------------------------------------------- EventEmitter */

static bool jswrap_object_check_emitter(JsVar *parent) {
  if (jsvHasChildren(parent)) return true;
  jsExceptionHere(JSET_TYPEERROR, "Parent must be an object - not a String, Integer, etc.");
  return false;
}

/* The listener member "#on<event>" of parent, or null. */
static JsVar *jswrap_object_find_listeners(JsVar *parent, JsVar *event, bool create) {
  JsVar *eventName = jsvVarPrintf("#on%v", event);
  if (!eventName) return 0;
  JsVar *name = jsvFindChildFromVar(parent, eventName, create);
  jsvUnLock(eventName);
  return name;
}

//@jsw method Object on this,jsvar,jsvar -> void
void jswrap_object_on(JsVar *parent, JsVar *event, JsVar *listener) {
  if (!jswrap_object_check_emitter(parent)) return;
  if (!jsvIsString(event)) {
    jsExceptionHere(JSET_TYPEERROR, "First argument to EventEmitter.on(..) must be a string");
    return;
  }
  if (!jsvIsFunction(listener) && !jsvIsString(listener)) {
    jsExceptionHere(JSET_TYPEERROR, "Second argument to EventEmitter.on(..) must be a function or a String (containing code)");
    return;
  }
  JsVar *listName = jswrap_object_find_listeners(parent, event, true);
  if (!listName) return;
  JsVar *listeners = jsvGetValueOfName(listName);
  if (!listeners) {
    jsvSetValueOfName(listName, listener);
  } else if (jsvIsArray(listeners)) {
    jsvArrayPush(listeners, listener);
  } else {
    JsVar *arr = jsvNewEmptyArray();
    if (arr) {
      jsvArrayPush(arr, listeners);
      jsvArrayPush(arr, listener);
      jsvSetValueOfName(listName, arr);
      jsvUnLock(arr);
    }
  }
  jsvUnLock2(listeners, listName);

  if (jsvIsStringEqual(event, "data")) {
    JsVar *buf = jsvObjectGetChild(parent, "\xFF" "buf", 0);
    if (jsvIsString(buf)) {
      JsVar *handlers = jsvObjectGetChild(parent, "#ondata", 0);
      jsiQueueEvents(parent, handlers, &buf, 1);
      jsvUnLock(handlers);
      jsvObjectRemoveChild(parent, "\xFF" "buf");
    }
    jsvUnLock(buf);
  }
}

//@jsw method Object emit this,jsvar,argarray -> void
void jswrap_object_emit(JsVar *parent, JsVar *event, JsVar *argArray) {
  if (!jswrap_object_check_emitter(parent)) return;
  if (!jsvIsString(event)) {
    jsExceptionHere(JSET_TYPEERROR, "First argument to EventEmitter.emit(..) must be a string");
    return;
  }
  JsVar *args[JSW_EMIT_MAX_ARGS];
  int argCount = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, argArray);
  while (jsvObjectIteratorHasValue(&it)) {
    if (argCount >= JSW_EMIT_MAX_ARGS) {
      jsExceptionHere(JSET_TYPEERROR, "Too many arguments (>%d)", JSW_EMIT_MAX_ARGS);
      break;
    }
    args[argCount++] = jsvObjectIteratorGetValue(&it);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);

  JsVar *listName = jswrap_object_find_listeners(parent, event, false);
  JsVar *listeners = listName ? jsvGetValueOfName(listName) : 0;
  if (listeners) jsiQueueEvents(parent, listeners, args, argCount);
  jsvUnLock2(listeners, listName);
  for (int i = 0; i < argCount; i++) jsvUnLock(args[i]);
}

//@jsw method Object removeListener this,jsvar,jsvar -> void
void jswrap_object_removeListener(JsVar *parent, JsVar *event, JsVar *listener) {
  if (!jswrap_object_check_emitter(parent)) return;
  if (!jsvIsString(event)) {
    jsExceptionHere(JSET_TYPEERROR, "First argument to EventEmitter.removeListener(..) must be a string");
    return;
  }
  JsVar *listName = jswrap_object_find_listeners(parent, event, false);
  if (!listName) return;
  JsVar *listeners = jsvGetValueOfName(listName);
  if (listeners && listeners == listener) {
    jsvRemoveChild(parent, listName);
  } else if (jsvIsArray(listeners)) {
    JsVar *idx = jsvGetIndexOf(listeners, listener, true);
    if (idx) jsvRemoveChild(listeners, idx);
    jsvUnLock(idx);
  }
  jsvUnLock2(listeners, listName);
}

//@jsw method Object removeAllListeners this,jsvar -> void
void jswrap_object_removeAllListeners(JsVar *parent, JsVar *event) {
  if (!jswrap_object_check_emitter(parent)) return;
  if (jsvIsString(event)) {
    JsVar *listName = jswrap_object_find_listeners(parent, event, false);
    if (listName) jsvRemoveChild(parent, listName);
    jsvUnLock(listName);
  } else if (!event) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, parent);
    while (jsvObjectIteratorHasValue(&it)) {
      if (jsvIsString(it.var) && jsvIsStringEqualOrStartsWith(it.var, "#on", true))
        jsvObjectIteratorRemoveAndGotoNext(&it, parent);
      else
        jsvObjectIteratorNext(&it);
    }
    jsvObjectIteratorFree(&it);
  } else {
    jsExceptionHere(JSET_TYPEERROR, "First argument to EventEmitter.removeAllListeners(..) must be a string, or undefined");
  }
}

void jswrap_object_removeAllListeners_cstr(JsVar *parent, const char *event) {
  JsVar *s = jsvNewFromString(event);
  if (s) jswrap_object_removeAllListeners(parent, s);
  jsvUnLock(s);
}

void jswrap_object_addEventListener(JsVar *parent, const char *eventName, JsnFunction callback, uint16_t argTypes) {
  JsVar *event = jsvNewFromString(eventName);
  JsVar *fn = jsvNewNativeFunction(callback, argTypes);
  if (event && fn) jswrap_object_on(parent, event, fn);
  jsvUnLock2(event, fn);
}

/* ------------------------------------------------------------ Function */

//@jsw constructor Function Function argarray -> jsvar
JsVar *jswrap_function_constructor(JsVar *args) {
  JsVar *fn = jsvNewWithFlags(JSV_FUNCTION);
  if (!fn) return 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, args);
  JsVar *v = jsvObjectIteratorGetValue(&it);
  jsvObjectIteratorNext(&it);
  while (jsvObjectIteratorHasValue(&it)) {
    JsVar *s = jsvAsString(v);
    JsVar *paramName = s ? jsvVarPrintf("\xFF%v", s) : 0;
    if (paramName) jsvAddFunctionParameter(fn, paramName, 0);
    jsvUnLock3(paramName, s, v);
    v = jsvObjectIteratorGetValue(&it);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);
  /* The body is a copy: the caller's string may be appended to in place
   * later, and a function's body never changes while it exists. */
  JsVar *text = v ? jsvAsString(v) : 0;
  if (text) jsvObjectSetChildAndUnLock(fn, "\xFF" "cod", jsvNewFromStringVar(text, 0, JSVAPPENDSTRINGVAR_MAXLENGTH));
  jsvUnLock(text);
  jsvUnLock(v);
  return fn;
}

/* Calls parent with this and the elements of an iterable as arguments. */
static JsVar *jswrap_function_apply_or_call(JsVar *parent, JsVar *thisArg, JsVar *argsArray) {
  JsVar *args[JSW_APPLY_MAX_ARGS];
  int argCount = 0;
  if (jsvIsIterable(argsArray)) {
    JsVarInt length = jsvGetLength(argsArray);
    if (length > JSW_APPLY_MAX_ARGS) {
      jsExceptionHere(JSET_ERROR, "Array passed to Function.apply is too big! Maximum 64 arguments, got %d", (int)length);
      return 0;
    }
    argCount = length > 0 ? (int)length : 0;
    for (int i = 0; i < argCount; i++) args[i] = 0;
    JsvIterator it;
    jsvIteratorNew(&it, argsArray, JSIF_DEFINED_ARRAY_ElEMENTS);
    while (jsvIteratorHasElement(&it)) {
      JsVar *key = jsvIteratorGetKey(&it);
      if (jsvIsInt(key)) {
        JsVarInt idx = jsvGetInteger(key);
        if (idx >= 0 && idx < argCount && !args[idx]) args[idx] = jsvIteratorGetValue(&it);
      }
      jsvUnLock(key);
      jsvIteratorNext(&it);
    }
    jsvIteratorFree(&it);
  } else if (argsArray) {
    jsExceptionHere(JSET_ERROR, "Second argument to Function.apply must be iterable, got %t", argsArray);
    return 0;
  }
  JsVar *result = jspeFunctionCall(parent, 0, thisArg, false, argCount, args);
  for (int i = 0; i < argCount; i++) jsvUnLock(args[i]);
  return result;
}

//@jsw method Function apply this,jsvar,jsvar -> jsvar
JsVar *jswrap_function_apply(JsVar *parent, JsVar *thisArg, JsVar *argsArray) {
  return jswrap_function_apply_or_call(parent, thisArg, argsArray);
}

//@jsw method Function call this,jsvar,argarray -> jsvar
JsVar *jswrap_function_call(JsVar *parent, JsVar *thisArg, JsVar *args) {
  return jswrap_function_apply_or_call(parent, thisArg, args);
}

/* A copy of a function's child name sharing its value, keeping the
 * parameter flag. */
static JsVar *jswrap_function_copy_child(JsVar *child) {
  JsVar *copy = jsvCopyNameOnly(child, true, true);
  if (copy && jsvIsFunctionParameter(child)) jsvMakeFunctionParameter(copy);
  return copy;
}

static void jswrap_function_add_copy(JsVar *fn, JsVar *child) {
  JsVar *copy = jswrap_function_copy_child(child);
  if (copy) jsvAddName(fn, copy);
  jsvUnLock(copy);
}

//@jsw method Function bind this,jsvar,argarray -> jsvar
JsVar *jswrap_function_bind(JsVar *parent, JsVar *thisArg, JsVar *argsArray) {
  if (!jsvIsFunction(parent)) {
    jsExceptionHere(JSET_TYPEERROR, "Function.bind expects to be called on function, got %t", parent);
    return 0;
  }
  if (!jsvIsNativeFunction(parent)) {
    /* made now so that the bound copy shares it: `new` on the bound function
     * then makes instances of the original */
    JsVar *prototypeName = jspGetNamedField(parent, JSPARSE_PROTOTYPE_VAR, true);
    jspEnsureIsPrototype(parent, prototypeName);
    jsvUnLock(prototypeName);
  }
  JsVar *fn;
  if (jsvIsNativeFunction(parent))
    fn = jsvNewNativeFunction(jsvGetNativeFunctionPtr(parent), parent->varData.native.argTypes);
  else
    fn = jsvNewWithFlags(jsvIsFunctionReturn(parent) ? JSV_FUNCTION_RETURN : JSV_FUNCTION);
  if (!fn) return 0;

  JsvObjectIterator fnIt;
  jsvObjectIteratorNew(&fnIt, parent);
  while (jsvObjectIteratorHasValue(&fnIt) && jsvIsFunctionParameter(fnIt.var) && jsvIsVariableDefined(fnIt.var)) {
    jswrap_function_add_copy(fn, fnIt.var);
    jsvObjectIteratorNext(&fnIt);
  }

  JsvObjectIterator argIt;
  jsvObjectIteratorNew(&argIt, argsArray);
  while (jsvObjectIteratorHasValue(&argIt)) {
    JsVar *value = jsvObjectIteratorGetValue(&argIt);
    if (jsvObjectIteratorHasValue(&fnIt) && jsvIsFunctionParameter(fnIt.var)) {
      JsVar *param = jsvCopyNameOnly(fnIt.var, false, true);
      if (param) {
        jsvMakeFunctionParameter(param);
        jsvSetValueOfName(param, value);
        jsvAddName(fn, param);
        jsvUnLock(param);
      }
      jsvObjectIteratorNext(&fnIt);
    } else {
      jsvAddFunctionParameter(fn, 0, value);
    }
    jsvUnLock(value);
    jsvObjectIteratorNext(&argIt);
  }
  jsvObjectIteratorFree(&argIt);

  bool hasThis = false;
  while (jsvObjectIteratorHasValue(&fnIt)) {
    if (jsvIsStringEqual(fnIt.var, "\xFF" "ths")) hasThis = true;
    jswrap_function_add_copy(fn, fnIt.var);
    jsvObjectIteratorNext(&fnIt);
  }
  jsvObjectIteratorFree(&fnIt);

  // A bound (or arrow) function keeps the `this` it already has.
  if (!hasThis) {
    JsVar *name = jsvFindChildFromString(fn, "\xFF" "ths", true);
    if (name) jsvSetValueOfName(name, thisArg);
    jsvUnLock(name);
  }
  return fn;
}

static bool jswrap_function_is_kept_child(JsVar *name) {
  return jsvIsStringEqual(name, "\xFF" "sco") || jsvIsStringEqual(name, "prototype");
}

//@jsw method Function replaceWith this,jsvar -> void
void jswrap_function_replaceWith(JsVar *oldFunc, JsVar *newFunc) {
  if (!jsvIsFunction(newFunc)) {
    jsExceptionHere(JSET_TYPEERROR, "First argument of replaceWith should be a function - ignoring");
    return;
  }
  if (!jsvIsFunction(oldFunc) || oldFunc == newFunc) return;

  if (jsvIsNativeFunction(newFunc)) {
    oldFunc->varData.native.ptr = newFunc->varData.native.ptr;
    oldFunc->varData.native.argTypes = newFunc->varData.native.argTypes;
  } else if (jsvIsNativeFunction(oldFunc)) {
    memset(oldFunc->varData.ref.pad, 0, sizeof(oldFunc->varData.ref.pad));
    jsvSetNextSibling(oldFunc, 0);
    jsvSetPrevSibling(oldFunc, 0);
  }
  oldFunc->flags = (oldFunc->flags & ~(JsVarFlags)JSV_VARIABLEINFOMASK) | (newFunc->flags & JSV_VARIABLEINFOMASK);

  JsVar *prototype = 0;
  JsvObjectIterator it;
  jsvObjectIteratorNew(&it, oldFunc);
  while (jsvObjectIteratorHasValue(&it)) {
    if (jsvIsStringEqual(it.var, "\xFF" "sco")) {
      jsvObjectIteratorNext(&it);
      continue;
    }
    if (!prototype && jsvIsStringEqual(it.var, "prototype")) prototype = jsvLockAgain(it.var);
    jsvObjectIteratorRemoveAndGotoNext(&it, oldFunc);
  }
  jsvObjectIteratorFree(&it);

  jsvObjectIteratorNew(&it, newFunc);
  while (jsvObjectIteratorHasValue(&it)) {
    if (!jswrap_function_is_kept_child(it.var)) jswrap_function_add_copy(oldFunc, it.var);
    jsvObjectIteratorNext(&it);
  }
  jsvObjectIteratorFree(&it);

  if (prototype) jsvAddName(oldFunc, prototype);
  jsvUnLock(prototype);
}
