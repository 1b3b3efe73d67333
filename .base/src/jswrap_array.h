/*
 * The Array constructor, Array.isArray and Array.prototype.
 *
 * Arrays are linked lists of integer-keyed names in index order; methods
 * walk them with iterators, and most accept any iterable receiver (strings,
 * typed arrays, objects), so typed arrays share these implementations.
 */
#pragma once

#include "jsvar.h"

JsVar *jswrap_array_constructor(JsVar *args);
bool jswrap_array_isArray(JsVar *parent);
JsVar *jswrap_array_concat(JsVar *parent, JsVar *args);
JsVar *jswrap_array_every(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_array_fill(JsVar *parent, JsVar *value, JsVarInt start, JsVar *end);
JsVar *jswrap_array_filter(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_array_find(JsVar *parent, JsVar *funcVar);
JsVar *jswrap_array_findIndex(JsVar *parent, JsVar *funcVar);
void jswrap_array_forEach(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_array_indexOf(JsVar *parent, JsVar *value, JsVarInt startIdx);
JsVar *jswrap_array_join(JsVar *parent, JsVar *filler);
JsVar *jswrap_array_map(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_array_pop(JsVar *parent);
JsVarInt jswrap_array_push(JsVar *parent, JsVar *args);
JsVar *jswrap_array_reduce(JsVar *parent, JsVar *funcVar, JsVar *initialValue);
JsVar *jswrap_array_reverse(JsVar *parent);
JsVar *jswrap_array_shift(JsVar *parent);
JsVar *jswrap_array_slice(JsVar *parent, JsVarInt start, JsVar *endVar);
JsVar *jswrap_array_some(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_array_sort(JsVar *parent, JsVar *compareFn);
JsVar *jswrap_array_splice(JsVar *parent, JsVarInt index, JsVar *howManyVar, JsVar *elements);
JsVarInt jswrap_array_unshift(JsVar *parent, JsVar *elements);
