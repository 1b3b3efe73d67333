/*
 * Object, Object.prototype (with the event-emitter methods every object
 * has), Boolean, Function and Function.prototype: the helpers that other
 * native code calls. The built-ins themselves are declared from their
 * annotations in jswrap_decls.h.
 */
#pragma once

#include "jsutils.h"
#include "jsnative.h"

/* Called once per name; mayRepeat is false for an own member (unique within
 * the walk) and true for names from the built-in tables, "length" and pin
 * names, which can repeat. */
typedef void (*JswObjectKeyCallback)(void *data, JsVar *name, bool mayRepeat);

/* Walks the names Object.keys (or, with includeNonEnumerable,
 * Object.getOwnPropertyNames) lists, plus, with includePrototype, the
 * built-in members of the value's prototype chain. Names are plain values
 * (array indices as integers), borrowed for the call. */
void jswrap_object_keys_or_property_names_cb(JsVar *obj, bool includeNonEnumerable, bool includePrototype,
                                             JswObjectKeyCallback callback, void *data);
/* The same names collected into a new array without repeats. */
JsVar *jswrap_object_keys_or_property_names(JsVar *obj, bool includeNonEnumerable, bool includePrototype);

/* Adds a native function (callback with argument specification argTypes) as a
 * listener for eventName, as `on` does. */
void jswrap_object_addEventListener(JsVar *parent, const char *eventName, JsnFunction callback, uint16_t argTypes);
void jswrap_object_removeAllListeners_cstr(JsVar *parent, const char *event);
