/*
 * ArrayBuffer, the typed arrays and DataView.
 *
 * Every buffer and view is one JSV_ARRAYBUFFER block: a plain ArrayBuffer
 * refers to its backing string, a view refers to the ArrayBuffer it shares.
 * Offsets and lengths live in 16-bit fields, so anything that would not fit
 * is refused with "Invalid length for ArrayBuffer" rather than wrapped.
 * A DataView is an ordinary object holding its buffer and offset; each of
 * its accesses builds a one-element view for the moment of the access.
 */
#pragma once

#include "jsvar.h"

JsVar *jswrap_arraybuffer_constructor(JsVarInt byteLength);
JsVar *jswrap_typedarray_constructor(JsVarDataArrayBufferViewType type, JsVar *arr, JsVarInt byteOffset,
                                     JsVarInt length);
JsVar *jswrap_arraybufferview_buffer(JsVar *parent);
JsVarInt jswrap_arraybufferview_byteLength(JsVar *parent);
JsVarInt jswrap_arraybufferview_byteOffset(JsVar *parent);
JsVar *jswrap_arraybufferview_fill(JsVar *parent, JsVar *value, JsVarInt start, JsVar *end);
void jswrap_arraybufferview_set(JsVar *parent, JsVar *arr, JsVarInt offset);
JsVar *jswrap_arraybufferview_map(JsVar *parent, JsVar *funcVar, JsVar *thisVar);
JsVar *jswrap_arraybufferview_subarray(JsVar *parent, JsVarInt begin, JsVar *endVar);
JsVar *jswrap_dataview_constructor(JsVar *buffer, JsVarInt byteOffset, JsVarInt byteLength);
JsVar *jswrap_dataview_get(JsVar *dataview, JsVarDataArrayBufferViewType type, JsVarInt byteOffset,
                           bool littleEndian);
void jswrap_dataview_set(JsVar *dataview, JsVarDataArrayBufferViewType type, JsVarInt byteOffset, JsVar *value,
                         bool littleEndian);
