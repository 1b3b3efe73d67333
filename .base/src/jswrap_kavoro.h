/*
 * The K utility object's members that other code calls.
 */
#pragma once

#include "jsvar.h"

/* A new array of the names of the error bits set in flags, in bit order. */
JsVar *jswrap_kavoro_getErrorFlagArray(JsErrorFlags flags);
