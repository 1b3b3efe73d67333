/*
 * Pipes: copying from any object with read(length) to any object with
 * write(data), one chunk per event-loop pass.
 */
#pragma once

#include "jsutils.h"

/* Starts a pipe from source to destination; options as for fs.pipe. */
void jswrap_pipe(JsVar *source, JsVar *destination, JsVar *options);
