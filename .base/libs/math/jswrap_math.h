/*
 * The Math object's natives that other code calls: the float remainder used
 * by the % operator, and the shared min/max walk behind the generated
 * Math.min and Math.max adapters.
 */
#pragma once

#include "jsutils.h"

/* x % y for doubles: NaN for a non-finite x, a NaN or zero y; x itself for
 * an infinite y; otherwise exact, with the sign of x. */
JsVarFloat jswrap_math_mod(JsVarFloat x, JsVarFloat y);
/* The largest (isMax) or smallest argument as a float; NaN wins. */
JsVarFloat jswrap_math_minmax(JsVar *args, bool isMax);
