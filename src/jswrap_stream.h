/*
 * The stream buffer every data source shares (serial ports, sockets, HTTP
 * bodies): incoming data goes to the object's "data" handler at once, or
 * waits in a bounded read buffer that scripts drain with read/available.
 */
#pragma once

#include "jsutils.h"

/* Most characters the read buffer holds: unread input cannot fill the pool. */
#define STREAM_BUFFER_SIZE 512

/* Delivers data to object. False when the buffer could not take all of it:
 * without force nothing changed and the caller keeps the data; with force
 * the part that fitted was kept, the rest lost and the buffer-full flag set. */
bool jswrap_stream_pushData(JsVar *object, JsVar *data, bool force);
/* Characters waiting in the read buffer (0 for a non-object). */
JsVarInt jswrap_stream_available(JsVar *parent);
/* Takes up to chars characters (all when chars <= 0) from the front of the
 * buffer; an empty string without one; undefined for a non-object. */
JsVar *jswrap_stream_read(JsVar *parent, JsVarInt chars);
