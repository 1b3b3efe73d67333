/*
 * What the Graphics built-ins share: turning JavaScript numbers into core
 * coordinates and colours, and the text measuring that alignment needs.
 */
#pragma once

#include "graphics.h"

/* A coordinate: clamped to 16 bits (NaN is 0), so far-off values stay far off. */
int jswrap_graphics_coord(JsVarFloat value);
/* A colour as a script gives it: any number, kept to its low 32 bits. */
uint32_t jswrap_graphics_colorFromVar(JsVar *value);
/* A colour as a script reads it: a non-negative number. */
JsVar *jswrap_graphics_newColor(uint32_t col);
/* Width in pixels of the widest line of text in the record's font. */
int jswrap_graphics_textWidth(JsGraphics *gfx, JsVar *text);
/* setColor and setBgColor: one number as it is, or red, green, blue in 0..1. */
void jswrap_graphics_setColorX(JsVar *parent, JsVar *r, JsVar *g, JsVar *b, bool isForeground);
/* Font selection: size as given, or clamped to the vector sizes when checkValid. */
void jswrap_graphics_setFontSizeX(JsVar *parent, int size, bool checkValid);
/* The device image as a BMP file in one flat string, or null (error raised
 * or memory short). */
JsVar *graphicsAsBMP(JsGraphics *gfx);
