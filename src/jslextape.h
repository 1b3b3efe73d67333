/*
 * Kavoro token tapes: the tokens of a source string, lexed once and kept
 * outside the pool, so that code read again (a function's body at every call,
 * a loop's body at every pass) is not lexed again from its characters.
 *
 * Invariants:
 *  - A tape holds exactly what the lexer gives when it reads the source from
 *    its start: kind, start and end index, text and value of every token, up
 *    to and including LEX_EOF. Sources whose lexing depends on more than that
 *    (an unterminated comment, memory running out) get no tape.
 *  - Shared tapes belong to function bodies, which never change while they
 *    exist; they are keyed by the body's block and dropped when that block is
 *    freed (jsvFreePtr, the collector) and whenever the pool is replaced
 *    (init, kill, load). Every block with an entry is marked in
 *    `jslTapeMarks`, so a free costs one bit test.
 *  - A lexer reading a tape holds a use of it: a tape dropped from the table
 *    while in use is released by its last reader. A call's lexer keeps its
 *    body's tape between calls without a use, while jslTapeEpoch stands.
 *  - skipEnd is learnt as the code runs: the first time the parser skips an
 *    expression or operand from a token without running it, and without an
 *    error, it notes where the stretch ended. Skipping reads tokens alone, so
 *    the stretch from that token ends there every time.
 *  - An identifier token's memos (JslNameMemo) sit in a table after the
 *    tape's tokens, in the same allocation, one entry per identifier; the
 *    other tokens share one spare entry after those, which no reader uses.
 *    A token holds the distance in bytes from itself to its entry, so that
 *    reaching it costs an identifier read one load and one add.
 *  - knownName is learnt too: the block an identifier named in the root scope
 *    when jsvNameEpoch, which moves whenever a child leaves anything but an
 *    array or the pool is replaced, last held nameEpoch. A name stays in its
 *    object until it is unlinked, so until then it is what a search would
 *    find again.
 *  - scopeMemo is learnt the same way for the innermost call scope, which is
 *    new at every call. Within one call (numbered `serial`) a name found
 *    holds while jsvNameEpoch stands, and a name missing while the scope's
 *    last member does too: a name joins an object at its end and leaves it
 *    only by an unlink. Across the calls of one function it holds for the
 *    parameters, which come first in the order declared, and for a name the
 *    scope lacked when set up, while the scope has gained nothing since.
 */
#ifndef JSLEXTAPE_H
#define JSLEXTAPE_H

#include "jsutils.h"
#include "jsvar.h"

/* What searches of the innermost call scope found for an identifier. For
 * one call: `found` (0 when the scope holds no such name), valid while the
 * call's serial and jsvNameEpoch (and for 0 the scope's last member) are as
 * here.
 * For every call of `function`, whose scopes are set up alike: `place`, one
 * more than the position of the parameter found, or JSL_SCOPE_ABSENT when
 * the scope as set up holds no such name (0: nothing known), valid while
 * jsvNameEpoch is `functionEpoch`. */
typedef struct JslScopeMemo {
  uint32_t serial;
  JsVarRef last;
  uint32_t epoch;
  JsVarRef found;
  JsVarRef function;
  uint32_t functionEpoch;
  uint32_t place;
} JslScopeMemo;
#define JSL_SCOPE_ABSENT 0xFFFFFFFFu

/* What an identifier token learnt: the name block it found in the root
 * scope (0: none) while jsvNameEpoch is nameEpoch, and its search of
 * the innermost call scope. */
typedef struct JslNameMemo {
  JsVarRef knownName;
  uint32_t nameEpoch;
  JslScopeMemo scope;
} JslNameMemo;

typedef struct JslTapeToken {
  uint32_t start;        // source index of the token's first character
  uint32_t end;          // source index just past it
  uint32_t text;         // offset of its text (NUL-terminated) in JslTape.text
  uint32_t valueLength;  // length of its value, stored after the text (HAS_VALUE)
  uint32_t blockEnd;     // the '}' that closes the block it is in, counting braces (or LEX_EOF)
  uint32_t skipEnd[2];   // JslStretch: where a stretch skipped from here ended; 0 if none was yet
  uint32_t memo;         // bytes from this token to its JslNameMemo
  int16_t tk;
  uint8_t tokenl;        // characters of text
  uint8_t flags;
  uint8_t firstCh;       // the character at `start` (or its token byte)
} JslTapeToken;

enum { JSLTT_HAS_VALUE = 1 };

typedef struct JslTape {
  JslTapeToken *tokens;  // then, in the same allocation, a JslNameMemo per identifier and the spare
  char *text;
  uint32_t count;  // tokens, the last being LEX_EOF
  uint32_t names;  // identifier tokens
  uint32_t users;  // readers, plus one while the table holds it
} JslTape;

// Lexes `source` whole into a new tape (one use held), or 0 where it can't be taped
JslTape *jslTapeBuild(JsVar *source);
void jslTapeRelease(JslTape *tape);
// Index of the first token that starts at or after `index` (count - 1 if none)
uint32_t jslTapeFind(const JslTape *tape, size_t index);

/* The shared tape of a function body, with a use held, or 0. The first
 * reading of a body only records it: a body read once costs no tape. With
 * `build` the tape is made now (a lexer that is about to read its source
 * again). */
JslTape *jslTapeForSource(JsVar *source, bool build);

void jslTapeSourceFreed(JsVarRef ref);
/* Moves whenever a body leaves the table (and so whenever a tape may be
 * freed): a tape kept from before by a call's lexer is the body's while this
 * stands. */
extern uint64_t jslTapeEpoch;
void jslTapeForgetAll(void);

extern uint64_t *jslTapeMarks;
extern size_t jslTapeMarkWords;

static ALWAYS_INLINE void jslTapeOnFree(JsVarRef ref) {
  size_t word = ref >> 6;
  if (__builtin_expect(word < jslTapeMarkWords, 0) && ((jslTapeMarks[word] >> (ref & 63)) & 1))
    jslTapeSourceFreed(ref);
}

#endif // JSLEXTAPE_H
