/*
 * Kavoro token tapes: making a tape by running the lexer over a text once,
 * reading values back from it, seeking and the jumps over skipped blocks and
 * remembered stretches, and the table of function bodies' tapes and its
 * upkeep.
 *
 * The table is open-addressed with linear probing, keyed by the body's block
 * reference. An entry without a tape records a body read once; an entry with
 * `jslTapeUntapable` records one that can't be taped, so it isn't tried again.
 */
#include "jslextape.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "jslex_internal.h"

uint64_t *jslTapeMarks = 0;
size_t jslTapeMarkWords = 0;
uint64_t jslTapeEpoch = 0;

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
  return tape->count * sizeof(JslTapeToken) + (tape->names + 1) * sizeof(JslNameMemo) +
         tape->tokens[tape->count - 1].text + 1;
}

void jslTapeRelease(JslTape *tape) {
  if (!tape || tape == &jslTapeUntapable || --tape->users) return;
  free(tape->tokens);  // and the memos after them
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
  jslTapeEpoch++;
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

// A body with no tape made yet, or none to be made: `e` is its entry, or 0 when it has none
static NO_INLINE JslTape *jslTapeForNewSource(JsVar *source, JslTapeEntry *e, bool build) {
  if (e && e->tape) return 0;  // untapable
  if (!e) {
    e = jslTapeInsert(jsvGetRef(source));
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

JslTape *jslTapeForSource(JsVar *source, bool build) {
  JslTapeEntry *e = jslTapeLookup(jsvGetRef(source));
  if (__builtin_expect(!e || !e->tape || e->tape == &jslTapeUntapable, 0))
    return jslTapeForNewSource(source, e, build);
  e->tape->users++;
  return e->tape;
}

void jslTapeSourceFreed(JsVarRef ref) {
  JslTapeEntry *e = jslTapeLookup(ref);
  if (e) jslTapeErase(e);
  else jslTapeUnmark(ref);
}

void jslTapeForgetAll(void) {
  jslTapeEpoch++;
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

/* ------------------------------------------------------------------ tapes */

// The value is made as the lexer makes it, so the string has the same shape
NO_INLINE void jslTapeLoadValue(JsLex *l, const JslTape *tape, const JslTapeToken *t) {
  const char *value = tape->text + t->text + t->tokenl + 1;
  size_t initial = 0;
  if (t->tk == LEX_ID) {
    initial = t->tokenl;
    l->tokenValue = jsvNewFromString(tape->text + t->text);
  } else if (t->tk == LEX_REGEX || t->tk == LEX_UNFINISHED_REGEX) {
    initial = 1;
    l->tokenValue = jsvNewFromString("/");
  } else {
    l->tokenValue = jsvNewFromEmptyString();
  }
  if (!l->tokenValue) {
    l->tk = LEX_EOF;
    return;
  }
  if (t->valueLength > initial) jslAppendTokenValue(l, value + initial, t->valueLength - initial);
}

NO_INLINE void jslReleaseTokenValueOf(JsLex *l) {
  jsvUnLock(l->tokenValue);
  l->tokenValue = 0;
}


/* blockEnd of every token, as counting braces from it finds: the match of the
 * innermost `{` still open before it, else the next `}` that closes nothing,
 * else the end. A `}` is its own end. */
static void jslTapeMatchBraces(std::vector<JslTapeToken> &tokens) {
  const uint32_t count = (uint32_t)tokens.size(), none = UINT32_MAX;
  std::vector<uint32_t> enclosing(count), match(count, count - 1), open;
  std::vector<bool> stray(count, false);
  for (uint32_t i = 0; i < count; i++) {
    enclosing[i] = open.empty() ? none : open.back();
    if (tokens[i].tk == '{') {
      open.push_back(i);
    } else if (tokens[i].tk == '}') {
      if (open.empty()) stray[i] = true;
      else {
        match[open.back()] = i;
        open.pop_back();
      }
    }
  }
  uint32_t nextStray = count - 1;
  for (uint32_t i = count; i-- > 0;) {
    if (tokens[i].tk == '}') {
      tokens[i].blockEnd = i;
      if (stray[i]) nextStray = i;
    } else {
      tokens[i].blockEnd = enclosing[i] == none ? nextStray : match[enclosing[i]];
    }
  }
}

JslTape *jslTapeBuild(JsVar *source) {
  JslValueSink sink;
  sink.hasValue = false;
  std::vector<JslTapeToken> tokens;
  std::string text;
  JsLex buildLex;
  JsLex *oldLex = jslSetLex(&buildLex);
  jslInitInternal(source, JSLT_NONE, &sink);
  bool taped = true;
  uint32_t names = 0;
  for (;;) {
    JsLex *l = &buildLex;
    if (l->tk == LEX_UNFINISHED_COMMENT || text.size() > ((size_t)1 << 30)) {
      taped = false;
      break;
    }
    JslTapeToken t;
    t.start = (uint32_t)jslGetTokenStartIndex();
    t.end = (uint32_t)jslGetTokenEndIndex();
    t.text = (uint32_t)text.size();
    t.tk = l->tk;
    t.tokenl = l->tokenl;
    t.firstCh = l->tokenStart.currCh;
    t.flags = sink.hasValue ? JSLTT_HAS_VALUE : 0;
    t.skipEnd[0] = t.skipEnd[1] = 0;
    t.memo = l->tk == LEX_ID ? names++ : UINT32_MAX;
    t.valueLength = sink.hasValue ? (uint32_t)sink.bytes.size() : 0;
    text.append(l->token, l->tokenl);
    text.push_back(0);
    if (sink.hasValue) text.append(sink.bytes);
    tokens.push_back(t);
    if (l->tk == LEX_EOF) break;
    jslGetNextToken();
  }
  jslKill();
  jslSetLex(oldLex);
  if (!taped) return 0;
  size_t tokenBytes = tokens.size() * sizeof(JslTapeToken);
  size_t memoBytes = (names + 1) * sizeof(JslNameMemo);
  if (tokenBytes + memoBytes > UINT32_MAX) return 0;
  jslTapeMatchBraces(tokens);
  static_assert(sizeof(JslTapeToken) % alignof(JslNameMemo) == 0, "the memos follow the tokens");
  for (size_t i = 0; i < tokens.size(); i++) {
    uint32_t entry = tokens[i].memo == UINT32_MAX ? names : tokens[i].memo;
    tokens[i].memo = (uint32_t)(tokenBytes - i * sizeof(JslTapeToken) + entry * sizeof(JslNameMemo));
  }
  JslTape *tape = (JslTape *)malloc(sizeof(JslTape));
  char *tokenCopy = (char *)malloc(tokenBytes + memoBytes);
  char *textCopy = (char *)malloc(text.size());
  if (!tape || !tokenCopy || !textCopy) {
    free(tape);
    free(tokenCopy);
    free(textCopy);
    return 0;
  }
  memcpy(tokenCopy, tokens.data(), tokenBytes);
  memset(tokenCopy + tokenBytes, 0, memoBytes);
  memcpy(textCopy, text.data(), text.size());
  tape->tokens = (JslTapeToken *)tokenCopy;
  tape->text = textCopy;
  tape->count = (uint32_t)tokens.size();
  tape->names = names;
  tape->users = 1;
  return tape;
}

// Index of the current token on the tape (reading one)
static ALWAYS_INLINE uint32_t jslTapeIndex(const JsLex *l) {
  return (uint32_t)(l->tapeTok - l->tape->tokens);
}

// As if read token by token: the one before `pos` was the last one read
static void jslTapeJumpTo(JsLex *l, uint32_t pos) {
  l->tapeTok = &l->tape->tokens[pos - 1];
  jslTapeNextToken(l);
}

uint32_t jslStretchStart() {
  return lex->inTape && lex->tk != LEX_EOF ? jslTapeIndex(lex) + 1 : 0;
}

bool jslSkipKnownStretch(JslStretch kind) {
  JsLex *l = lex;
  if (!l->inTape || l->tk == LEX_EOF) return false;
  uint32_t end = l->tapeTok->skipEnd[kind];
  if (!end) return false;
  jslTapeJumpTo(l, end);
  return true;
}

void jslStretchFound(uint32_t start, JslStretch kind) {
  JsLex *l = lex;
  if (!start || !l->inTape) return;
  uint32_t end = jslTapeIndex(l);
  if (end >= start) l->tape->tokens[start - 1].skipEnd[kind] = end;
}

void jslSkipToBlockEnd() {
  JsLex *l = lex;
  if (l->inTape && l->tk != LEX_EOF) {
    uint32_t current = jslTapeIndex(l);
    uint32_t end = l->tape->tokens[current].blockEnd;
    if (end > current) jslTapeJumpTo(l, end);
  }
  int brackets = 1;
  while (l->tk && brackets) {
    if (l->tk == '{') {
      brackets++;
    } else if (l->tk == '}') {
      brackets--;
      if (!brackets) return;
    }
    jslGetNextToken();
  }
}
