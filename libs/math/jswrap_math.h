/*
 * The Math object's natives that other code calls: the float remainder used
 * by the % operator, and the shared min/max walk behind the generated
 * Math.min and Math.max adapters.
 */
#pragma once

#include "jsutils.h"

/* The largest (isMax) or smallest argument as a float; NaN wins. */
JsVarFloat jswrap_math_minmax(JsVar *args, bool isMax);
