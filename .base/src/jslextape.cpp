/*
 * Kavoro token tapes: the table of function bodies' tapes and its upkeep.
 * Tapes themselves are made by the lexer (jslTapeBuild, in jslex.cpp).
 *
 * The table is open-addressed with linear probing, keyed by the body's block
 * reference. An entry without a tape records a body read once; an entry with
 * `jslTapeUntapable` records one that can't be taped, so it isn't tried again.
 */
#include "jslextape.h"

#include <cstdlib>

uint64_t *jslTapeMarks = 0;
size_t jslTapeMarkWords = 0;

// Past this much tape memory, bodies read for the first time are lexed from their text
#define JSL_TAPE_BUDGET ((size_t)8 << 20)

typedef struct {
  JsVarRef ref;  // 0: empty slot
  JslTape *tape;
} JslTapeEntry;

static JslTape jslTapeUntapable;
static JslTapeEntry *jslTapeTable = 0;
static uint32_t jslTapeTableBits = 0;
static uint32_t jslTapeEntries = 0;
static size_t jslTapeBytes = 0;

static size_t jslTapeSize(const JslTape *tape) {
  return tape->count * sizeof(JslTapeToken) + tape->tokens[tape->count - 1].text + 1;
}

void jslTapeRelease(JslTape *tape) {
  if (!tape || tape == &jslTapeUntapable || --tape->users) return;
  free(tape->tokens);
  free(tape->text);
  free(tape);
}

uint32_t jslTapeFind(const JslTape *tape, size_t index) {
  uint32_t lo = 0, hi = tape->count - 1;
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (tape->tokens[mid].start < index) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/* ------------------------------------------------------------- the marks */

static bool jslTapeMark(JsVarRef ref) {
  size_t word = ref >> 6;
  if (word >= jslTapeMarkWords) {
    size_t words = jslTapeMarkWords ? jslTapeMarkWords : 64;
    while (words <= word) words *= 2;
    uint64_t *marks = (uint64_t *)realloc(jslTapeMarks, words * sizeof(uint64_t));
    if (!marks) return false;
    for (size_t i = jslTapeMarkWords; i < words; i++) marks[i] = 0;
    jslTapeMarks = marks;
    jslTapeMarkWords = words;
  }
  jslTapeMarks[word] |= (uint64_t)1 << (ref & 63);
  return true;
}

static void jslTapeUnmark(JsVarRef ref) {
  jslTapeMarks[ref >> 6] &= ~((uint64_t)1 << (ref & 63));
}

/* ------------------------------------------------------------- the table */

static ALWAYS_INLINE uint32_t jslTapeHome(JsVarRef ref) {
  return (uint32_t)(ref * 0x9E3779B1u) >> (32 - jslTapeTableBits);
}

static JslTapeEntry *jslTapeLookup(JsVarRef ref) {
  if (!jslTapeTable) return 0;
  uint32_t mask = (1u << jslTapeTableBits) - 1;
  for (uint32_t i = jslTapeHome(ref);; i = (i + 1) & mask) {
    JslTapeEntry *e = &jslTapeTable[i];
    if (e->ref == ref) return e;
    if (!e->ref) return 0;
  }
}

static void jslTapePlace(const JslTapeEntry *entry) {
  uint32_t mask = (1u << jslTapeTableBits) - 1;
  uint32_t i = jslTapeHome(entry->ref);
  while (jslTapeTable[i].ref) i = (i + 1) & mask;
  jslTapeTable[i] = *entry;
}

static bool jslTapeGrow(void) {
  uint32_t oldBits = jslTapeTableBits;
  JslTapeEntry *old = jslTapeTable;
  uint32_t bits = oldBits ? oldBits + 1 : 6;
  JslTapeEntry *table = (JslTapeEntry *)calloc((size_t)1 << bits, sizeof(JslTapeEntry));
  if (!table) return false;
  jslTapeTable = table;
  jslTapeTableBits = bits;
  if (old) {
    for (uint32_t i = 0; i < (1u << oldBits); i++)
      if (old[i].ref) jslTapePlace(&old[i]);
    free(old);
  }
  return true;
}

static JslTapeEntry *jslTapeInsert(JsVarRef ref) {
  if ((jslTapeEntries + 1) * 2 > (1u << jslTapeTableBits) && !jslTapeGrow()) return 0;
  if (!jslTapeMark(ref)) return 0;
  JslTapeEntry entry = {ref, 0};
  jslTapePlace(&entry);
  jslTapeEntries++;
  return jslTapeLookup(ref);
}

static void jslTapeDropTape(JslTape *tape) {
  if (!tape || tape == &jslTapeUntapable) return;
  jslTapeBytes -= jslTapeSize(tape);
  jslTapeRelease(tape);
}

// Removes an entry, moving later ones of its probe run back into the gap
static void jslTapeErase(JslTapeEntry *e) {
  uint32_t mask = (1u << jslTapeTableBits) - 1;
  uint32_t i = (uint32_t)(e - jslTapeTable);
  jslTapeUnmark(e->ref);
  jslTapeDropTape(e->tape);
  jslTapeEntries--;
  for (uint32_t j = (i + 1) & mask; jslTapeTable[j].ref; j = (j + 1) & mask) {
    uint32_t k = jslTapeHome(jslTapeTable[j].ref);
    bool stays = i <= j ? (i < k && k <= j) : (i < k || k <= j);
    if (stays) continue;
    jslTapeTable[i] = jslTapeTable[j];
    i = j;
  }
  jslTapeTable[i].ref = 0;
  jslTapeTable[i].tape = 0;
}

JslTape *jslTapeForSource(JsVar *source, bool build) {
  JsVarRef ref = jsvGetRef(source);
  JslTapeEntry *e = jslTapeLookup(ref);
  if (e && e->tape) {
    if (e->tape == &jslTapeUntapable) return 0;
    e->tape->users++;
    return e->tape;
  }
  if (!e) {
    e = jslTapeInsert(ref);
    if (!e || !build) return 0;
  }
  if (jslTapeBytes > JSL_TAPE_BUDGET) return 0;
  JslTape *tape = jslTapeBuild(source);  // takes nothing from the pool: `e` stays put
  if (!tape) {
    e->tape = &jslTapeUntapable;
    return 0;
  }
  tape->users++;
  e->tape = tape;
  jslTapeBytes += jslTapeSize(tape);
  return tape;
}

void jslTapeSourceFreed(JsVarRef ref) {
  JslTapeEntry *e = jslTapeLookup(ref);
  if (e) jslTapeErase(e);
  else jslTapeUnmark(ref);
}

void jslTapeForgetAll(void) {
  if (jslTapeTable) {
    for (uint32_t i = 0; i < (1u << jslTapeTableBits); i++) jslTapeDropTape(jslTapeTable[i].tape);
    free(jslTapeTable);
  }
  free(jslTapeMarks);
  jslTapeTable = 0;
  jslTapeTableBits = 0;
  jslTapeEntries = 0;
  jslTapeBytes = 0;
  jslTapeMarks = 0;
  jslTapeMarkWords = 0;
}
