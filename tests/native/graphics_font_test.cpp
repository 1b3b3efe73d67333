// Invariants of the built-in font tables: the sizes the formats fix, the
// polygon encoding of the vector font, and that every printable character
// has a glyph.
#include "graphics.h"

#include <gtest/gtest.h>

// Works out from the tables alone where each glyph lies and checks what is found there. The bitmap
// test unpacks five 3-pixel-wide glyphs from each group of six words, one word per row. The vector
// test adds up the byte counts of the entries in order, and that running total is where the next
// character's polygons begin.
TEST(GraphicsFontTables, Bitmap4x6HasAGlyphForEveryPrintableCharacter) {
  EXPECT_EQ(sizeof(LCD_FONT_4X6) / sizeof(LCD_FONT_4X6[0]), 114u);
  for (int code = 33; code <= 127; code++) {
    // Code 65 has index 32, so group 6 and shift 6: bits 6 to 8 of words 36 to 41.
    int index = code - 33, group = index / 5, shift = (index % 5) * 3;
    int ink = 0;
    for (int row = 0; row < 6; row++) ink |= (LCD_FONT_4X6[group * 6 + row] >> shift) & 7;
    EXPECT_NE(ink, 0) << "no pixel in the glyph of " << code;
  }
  for (int word = 0; word < 114; word++) EXPECT_EQ(LCD_FONT_4X6[word] >> 15, 0) << "bit 15 is no glyph's";
}

TEST(GraphicsFontTables, VectorPolygonsFillTheTableExactly) {
  unsigned int total = 0;
  for (int i = 0; i < VECTOR_FONT_COUNT; i++) {
    const VectorFontChar &c = vectorFonts[i];
    char ch = (char)(VECTOR_FONT_OFFSET + i);
    EXPECT_EQ(c.vertCount % 2, 0) << ch;
    EXPECT_GT(c.width, 0) << ch;
    if (ch == ' ')
      EXPECT_EQ(c.vertCount, 0);
    else
      EXPECT_GT(c.vertCount, 0) << "no polygon for " << ch;
    if (c.vertCount) {
      ASSERT_LE(total + c.vertCount, (unsigned int)VECTOR_FONT_POLY_BYTES);
      EXPECT_TRUE(vectorFontPolys[total + c.vertCount - 1] & VECTOR_FONT_POLY_END)
          << "the last polygon of " << ch << " is not closed";
    }
    int run = 0;
    // A point is two bytes, x then y, with the end flag in the y byte.
    for (unsigned int b = total; b < total + c.vertCount; b += 2) {
      EXPECT_EQ(vectorFontPolys[b] & 0x80, 0) << "x above 127 in " << ch;
      run++;
      if (vectorFontPolys[b + 1] & VECTOR_FONT_POLY_END) {
        EXPECT_GE(run, 3) << ch;
        EXPECT_LE(run, VECTOR_FONT_MAX_POLY_SIZE) << ch;
        run = 0;
      }
    }
    total += c.vertCount;
  }
  EXPECT_EQ(total, (unsigned int)VECTOR_FONT_POLY_BYTES);
}
