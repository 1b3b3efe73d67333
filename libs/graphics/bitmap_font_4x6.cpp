/*
 * The built-in 4x6 bitmap font: glyphs 3 pixels wide and 6 high for the
 * characters 33 ("!") to 127, drawn with a 4-pixel advance.
 *
 * The glyphs are drawn below as text, five characters side by side, one
 * line per pixel row ('#' set, '.' clear); the compiler packs each line into
 * one row word of the table (character k of a group in the three bits from
 * bit 3k, its leftmost pixel in the bit of value 4). Row 5 holds only
 * descenders.
 */
#include "graphics.h"

static constexpr const char *FONT_4X6_ART[LCD_FONT_4X6_WORDS] = {
    /* !   "   #   $   % */
    ".#. #.# #.# .## #.#",
    ".#. #.# ### ##. ..#",
    ".#. ... #.# .#. .#.",
    "... ... ### .## #..",
    ".#. ... #.# ##. #.#",
    "... ... ... ... ...",
    /* &   '   (   )   * */
    ".#. .#. ..# #.. ...",
    "#.# .#. .#. .#. #.#",
    ".#. ... .#. .#. .#.",
    "#.# ... .#. .#. #.#",
    ".## ... ..# #.. ...",
    "... ... ... ... ...",
    /* +   ,   -   .   / */
    "... ... ... ... ..#",
    ".#. ... ... ... ..#",
    "### ... ### ... .#.",
    ".#. ... ... ... #..",
    "... .#. ... .#. #..",
    "... #.. ... ... ...",
    /* 0   1   2   3   4 */
    "### .#. ##. ##. #.#",
    "#.# ##. ..# ..# #.#",
    "#.# .#. .#. .#. ###",
    "#.# .#. #.. ..# ..#",
    "### ### ### ##. ..#",
    "... ... ... ... ...",
    /* 5   6   7   8   9 */
    "### .## ### ### ###",
    "#.. #.. ..# #.# #.#",
    "##. ### .#. ### ###",
    "..# #.# .#. #.# ..#",
    "##. ### .#. ### ##.",
    "... ... ... ... ...",
    /* :   ;   <   =   > */
    "... ... ..# ... #..",
    ".#. .#. .#. ### .#.",
    "... ... #.. ... ..#",
    ".#. .#. .#. ### .#.",
    "... #.. ..# ... #..",
    "... ... ... ... ...",
    /* ?   @   A   B   C */
    "##. .#. .#. ##. .##",
    "..# #.# #.# #.# #..",
    ".#. ### ### ##. #..",
    "... #.. #.# #.# #..",
    ".#. .## #.# ##. .##",
    "... ... ... ... ...",
    /* D   E   F   G   H */
    "##. ### ### .## #.#",
    "#.# #.. #.. #.. #.#",
    "#.# ##. ##. #.# ###",
    "#.# #.. #.. #.# #.#",
    "##. ### #.. .## #.#",
    "... ... ... ... ...",
    /* I   J   K   L   M */
    "### ..# #.# #.. #.#",
    ".#. ..# #.# #.. ###",
    ".#. ..# ##. #.. ###",
    ".#. #.# #.# #.. #.#",
    "### .#. #.# ### #.#",
    "... ... ... ... ...",
    /* N   O   P   Q   R */
    "##. .#. ##. .#. ##.",
    "#.# #.# #.# #.# #.#",
    "#.# #.# ##. #.# ##.",
    "#.# #.# #.. ##. #.#",
    "#.# .#. #.. .## #.#",
    "... ... ... ... ...",
    /* S   T   U   V   W */
    ".## ### #.# #.# #.#",
    "#.. .#. #.# #.# #.#",
    ".#. .#. #.# #.# ###",
    "..# .#. #.# #.# ###",
    "##. .#. ### .#. #.#",
    "... ... ... ... ...",
    /* X   Y   Z   [   \ */
    "#.# #.# ### ##. #..",
    "#.# #.# ..# #.. #..",
    ".#. .#. .#. #.. .#.",
    "#.# .#. #.. #.. ..#",
    "#.# .#. ### ##. ..#",
    "... ... ... ... ...",
    /* ]   ^   _   `   a */
    ".## .#. ... #.. ...",
    "..# #.# ... .#. .##",
    "..# ... ... ... #.#",
    "..# ... ... ... #.#",
    ".## ... ... ... .##",
    "... ... ### ... ...",
    /* b   c   d   e   f */
    "#.. ... ..# ... ..#",
    "##. .## .## .#. .#.",
    "#.# #.. #.# ### ###",
    "#.# #.. #.# #.. .#.",
    "##. .## .## .## .#.",
    "... ... ... ... ...",
    /* g   h   i   j   k */
    "... #.. .#. ..# #..",
    ".## ##. ... ... #.#",
    "#.# #.# .#. ..# ##.",
    ".## #.# .#. ..# ##.",
    "..# #.# .#. #.# #.#",
    "##. ... ... .#. ...",
    /* l   m   n   o   p */
    "##. ... ... ... ...",
    ".#. ### ##. .#. ##.",
    ".#. ### #.# #.# #.#",
    ".#. #.# #.# #.# #.#",
    "### #.# #.# .#. ##.",
    "... ... ... ... #..",
    /* q   r   s   t   u */
    "... ... ... .#. ...",
    ".## #.# .## ### #.#",
    "#.# ##. #.. .#. #.#",
    "#.# #.. ..# .#. #.#",
    ".## #.. ##. ..# .##",
    "..# ... ... ... ...",
    /* v   w   x   y   z */
    "... ... ... ... ...",
    "#.# #.# #.# #.# ###",
    "#.# #.# .#. #.# .##",
    "#.# ### .#. .## ##.",
    ".#. ### #.# ..# ###",
    "... ... ... ##. ...",
    /* {   |   }   ~   DEL */
    "..# .#. #.. ... ###",
    ".#. .#. .#. ##. ###",
    "##. .#. .## .## ###",
    ".#. .#. .#. ... ###",
    "..# .#. #.. ... ###",
    "... ... ... ... ###",
};

static constexpr uint16_t font4x6PackRow(const char *line) {
  uint16_t word = 0;
  for (int k = 0; k < 5; k++)
    for (int px = 0; px < 3; px++)
      if (line[k * 4 + px] == '#') word = (uint16_t)(word | (4 >> px) << (3 * k));
  return word;
}

static constexpr bool font4x6ArtIsWellFormed() {
  for (const char *line : FONT_4X6_ART) {
    for (int i = 0; i < 19; i++) {
      char c = line[i];
      if (i % 4 == 3 ? c != ' ' : (c != '#' && c != '.')) return false;
    }
    if (line[19]) return false;
  }
  return true;
}
static_assert(font4x6ArtIsWellFormed(), "each art line is five 3-pixel rows separated by spaces");

struct Font4x6Table {
  uint16_t words[LCD_FONT_4X6_WORDS];
};
static constexpr Font4x6Table font4x6Pack() {
  Font4x6Table t{};
  for (int i = 0; i < LCD_FONT_4X6_WORDS; i++) t.words[i] = font4x6PackRow(FONT_4X6_ART[i]);
  return t;
}
static constexpr Font4x6Table FONT_4X6_PACKED = font4x6Pack();

const uint16_t (&LCD_FONT_4X6)[LCD_FONT_4X6_WORDS] = FONT_4X6_PACKED.words;

void graphicsDrawChar4x6(JsGraphics *gfx, int x, int y, char ch) {
  int code = (unsigned char)ch;
  if (code < 33 || code > 127) return;
  int index = code - 33;
  int group = index / 5, shift = (index % 5) * 3;
  for (int row = 0; row < 6; row++) {
    unsigned int bits = (LCD_FONT_4X6[group * 6 + row] >> shift) & 7;
    for (int px = 0; px < 3; px++)
      if (bits & (4u >> px)) graphicsSetPixel(gfx, x + px, y + row, gfx->data.fgColor);
  }
}
