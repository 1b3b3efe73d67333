/*
 * Kavoro lexer: turns JavaScript source held in a variable-store string into
 * tokens, one at a time, on demand.
 *
 * Invariants:
 *  - `lex` is the current lexer; whoever installs one with jslSetLex restores
 *    the previous one afterwards (also on error paths).
 *  - `it` always points one character past `currCh`; its current block is NOT
 *    locked (only `sourceVar` is), so long lexing runs do not use up the 4-bit
 *    lock counts. `tokenStart` is a shallow, lock-free copy of `it`.
 *  - Bytes 128..255 in source are tokens by value, which is how the tokenised
 *    body form (reserved words and operators as single bytes) is read back.
 *  - For identifiers longer than the token buffer, `token` holds only the first
 *    63 characters and `tokenValue` holds the whole name. Code that turns an
 *    identifier into a variable or member name must use jslGetTokenValueAsVar
 *    (or check jslIsTokenTruncated) so that two long names sharing their first
 *    63 characters stay distinct.
 */
#ifndef JSLEX_H
#define JSLEX_H

#include "jslextape.h"
#include "jsutils.h"
#include "jsvar.h"

typedef enum LEX_TYPES {
  LEX_EOF = 0,
  LEX_TOKEN_START = 128,
  LEX_ID = LEX_TOKEN_START,
  LEX_INT,                          // 129
  LEX_FLOAT,                        // 130
  LEX_STR,                          // 131
  LEX_UNFINISHED_STR,               // 132
  LEX_TEMPLATE_LITERAL,             // 133
  LEX_UNFINISHED_TEMPLATE_LITERAL,  // 134
  LEX_REGEX,                        // 135
  LEX_UNFINISHED_REGEX,             // 136
  LEX_UNFINISHED_COMMENT,           // 137

  _LEX_OPERATOR_START,              // 138
  LEX_EQUAL = _LEX_OPERATOR_START,
  LEX_TYPEEQUAL,                    // 139
  LEX_NEQUAL,                       // 140
  LEX_NTYPEEQUAL,                   // 141
  LEX_LEQUAL,                       // 142
  LEX_LSHIFT,                       // 143
  LEX_LSHIFTEQUAL,                  // 144
  LEX_GEQUAL,                       // 145
  LEX_RSHIFT,                       // 146
  LEX_RSHIFTUNSIGNED,               // 147
  LEX_RSHIFTEQUAL,                  // 148
  LEX_RSHIFTUNSIGNEDEQUAL,          // 149
  LEX_PLUSEQUAL,                    // 150
  LEX_MINUSEQUAL,                   // 151
  LEX_PLUSPLUS,                     // 152
  LEX_MINUSMINUS,                   // 153
  LEX_MULEQUAL,                     // 154
  LEX_DIVEQUAL,                     // 155
  LEX_MODEQUAL,                     // 156
  LEX_ANDEQUAL,                     // 157
  LEX_ANDAND,                       // 158
  LEX_OREQUAL,                      // 159
  LEX_OROR,                         // 160
  LEX_XOREQUAL,                     // 161
  _LEX_OPERATOR_END = LEX_XOREQUAL,
  LEX_ARROW_FUNCTION,               // 162

  _LEX_R_LIST_START,                // 163
  LEX_R_IF = _LEX_R_LIST_START,
  LEX_R_ELSE,                       // 164
  LEX_R_DO,                         // 165
  LEX_R_WHILE,                      // 166
  LEX_R_FOR,                        // 167
  LEX_R_BREAK,                      // 168
  LEX_R_CONTINUE,                   // 169
  LEX_R_FUNCTION,                   // 170
  LEX_R_RETURN,                     // 171
  LEX_R_VAR,                        // 172
  LEX_R_LET,                        // 173
  LEX_R_CONST,                      // 174
  LEX_R_THIS,                       // 175
  LEX_R_THROW,                      // 176
  LEX_R_TRY,                        // 177
  LEX_R_CATCH,                      // 178
  LEX_R_FINALLY,                    // 179
  LEX_R_TRUE,                       // 180
  LEX_R_FALSE,                      // 181
  LEX_R_NULL,                       // 182
  LEX_R_UNDEFINED,                  // 183
  LEX_R_NEW,                        // 184
  LEX_R_IN,                         // 185
  LEX_R_INSTANCEOF,                 // 186
  LEX_R_SWITCH,                     // 187
  LEX_R_CASE,                       // 188
  LEX_R_DEFAULT,                    // 189
  LEX_R_DELETE,                     // 190
  LEX_R_TYPEOF,                     // 191
  LEX_R_VOID,                       // 192
  LEX_R_DEBUGGER,                   // 193
  LEX_R_CLASS,                      // 194
  LEX_R_EXTENDS,                    // 195
  LEX_R_SUPER,                      // 196
  LEX_R_STATIC,                     // 197
  LEX_R_OF,                         // 198
  _LEX_R_LIST_END = LEX_R_OF,
} LEX_TYPES;

static_assert(LEX_UNFINISHED_COMMENT == 137 && LEX_EQUAL == 138 && LEX_XOREQUAL == 161 &&
              LEX_ARROW_FUNCTION == 162 && LEX_R_IF == 163 && LEX_R_OF == 198,
              "token codes are stored in tokenised function bodies and saved images");

// Character classes of jslJumpTable (characters 33..124)
typedef enum jslJumpTableEnum : uint8_t {
  JSLJT_ID = 0,
  JSLJT_NUMBER = 1,
  JSLJT_STRING = 2,
  JSLJT_SINGLECHAR = 3,
  JSLJT_EXCLAMATION = 4,
  JSLJT_PLUS = 5,
  JSLJT_MINUS = 6,
  JSLJT_AND = 7,
  JSLJT_OR = 8,
  JSLJT_PERCENT = 9,
  JSLJT_STAR = 10,
  JSLJT_TOPHAT = 11,
  JSLJT_FORWARDSLASH = 12,
  JSLJT_LESSTHAN = 13,
  JSLJT_EQUAL = 14,
  JSLJT_GREATERTHAN = 15,
} jslJumpTableEnum;

#define JSLJT_FIRST_CHAR 33   // '!'
#define JSLJT_LAST_CHAR 124   // '|'
extern const jslJumpTableEnum jslJumpTable[JSLJT_LAST_CHAR + 1 - JSLJT_FIRST_CHAR];

#define JSLEX_MAX_TOKEN_LENGTH 64  // size of JsLex.token; at most 63 characters are kept

// A saved lexer position. Clones (jslCharPosClone) hold a lock on their block
// and are released with jslCharPosFree; JsLex.tokenStart is the only unlocked one.
typedef struct JslCharPos {
  JsvStringIterator it;  // one character past currCh
  unsigned char currCh;
  uint32_t tapePos;      // taken on a tape: 1 + its index there; else 0
} JslCharPos;

/* What a lexer may do to avoid lexing its source again: nothing (a console
 * line, JSON text), make a tape of its own at the first seek (a program,
 * whose loops read their bodies again), or share the tape of a function body
 * with every call of it. */
typedef enum JslTapeUse : uint8_t { JSLT_NONE, JSLT_OWN, JSLT_SHARED } JslTapeUse;

struct JslTape;
struct JslValueSink;

typedef struct JsLex {
  unsigned char currCh;       // character after the current token; 0 at the end
  int16_t tk;                 // current token (LEX_TYPES or a single character's code)
  JslCharPos tokenStart;      // where the current token begins (unlocked copy)
  size_t tokenLastStart;      // source index of the first character of the previous token
  char token[JSLEX_MAX_TOKEN_LENGTH];  // token text, not NUL-terminated until asked for
  JsVar *tokenValue;          // locked, owned: string/template/regex value, or a long identifier
  uint8_t tokenl;             // characters in token
  JslTapeUse tapeUse;
  /* Tokens come from `tape`: the current one is `tapeTok`, which then
   * stands for `token`, `tokenl`, `tokenStart` and `it` (see the readers
   * below); tokenLastStart is kept up to date. */
  bool inTape;
  uint16_t lineNumberOffset;  // 0, or the 1-based line the source starts at in a file
  uint16_t columnOffset;      // 0, or the 1-based column the source's first line starts at
  /* The last position counted in the source (index, 1-based line and
   * column): counting goes on from there, so the functions of a file, each
   * asking where it starts, cost one pass over it. */
  uint32_t countedIndex, countedLine, countedCol;
  const JslTapeToken *tapeTok;
  struct JslTape *tape;       // a use held, or 0 (see jslInitCall for a call's lexer)
  uint64_t tapeEpoch;         // jslTapeEpoch when this source was opened
  struct JslValueSink *sink;  // while making a tape: where token values go instead of the pool
  JsVar *sourceVar;           // locked (for a call's lexer, by the call): the source being read
  JsvStringIterator it;       // reading position, one past currCh; its block is unlocked
} JsLex;

extern JsLex *lex;

// Installs a lexer as the current one and returns the previous one
JsLex *jslSetLex(JsLex *l);

// Make the current lexer read `source` from index 0 (reads the first token)
void jslInit(JsVar *source);
void jslInitWithTape(JsVar *source, JslTapeUse use);
void jslKill();
/* A call's lexer reading a function body with a shared tape. The call keeps
 * `source` locked while it reads; between calls (after jslKillCall) the lexer
 * keeps the body's tape without a use, for the next call of the same body,
 * and a new lexer record starts with tape 0. */
void jslInitCall(JsVar *source);
void jslKillCall();
void jslReset();
void jslSeekTo(size_t seekToChar);
void jslSeekToPSlow(JslCharPos *seekToChar);

void jslCharPosClone(JslCharPos *dstpos, const JslCharPos *pos);
void jslCharPosFree(JslCharPos *pos);
// A locked position at `index` of `source` (release with jslCharPosFree)
void jslCharPosNew(JslCharPos *dstpos, JsVar *source, size_t index);
// Source index of the character held in a position's currCh
static inline size_t jslCharPosGetIndex(const JslCharPos *pos) {
  return (size_t)pos->it.varIndex + pos->it.charIdx - 1;
}

void jslLexNextToken();
void jslTapeLoadValue(JsLex *l, const JslTape *tape, const JslTapeToken *t);
void jslReleaseTokenValueOf(JsLex *l);

static ALWAYS_INLINE void jslTapeLoad(JsLex *l, const JslTapeToken *t) {
  l->tapeTok = t;
  l->tk = t->tk;
  if (__builtin_expect(t->flags & JSLTT_HAS_VALUE, 0)) jslTapeLoadValue(l, l->tape, t);
}

// Every tape ends with LEX_EOF, which stays the token however often it is read past
static ALWAYS_INLINE void jslTapeNextToken(JsLex *l) {
  if (l->tokenValue) jslReleaseTokenValueOf(l);
  const JslTapeToken *t = l->tapeTok;
  l->tokenLastStart = t->start;
  if (t->tk != LEX_EOF) t++;
  jslTapeLoad(l, t);
}

/* Back to a saved position (a loop's condition, step or body at every
 * pass): one that knows its tape token is entered here in the caller. A
 * slash there was taken as division after the token before it; after a seek
 * it starts a regular expression, so the source is read instead. */
static ALWAYS_INLINE void jslSeekToP(JslCharPos *seekToChar) {
  JsLex *l = lex;
  if (__builtin_expect(l->tape && seekToChar->tapePos, 1)) {
    const JslTapeToken *t = &l->tape->tokens[seekToChar->tapePos - 1];
    if (__builtin_expect(t->tk != '/' && t->tk != LEX_DIVEQUAL, 1)) {
      if (l->tokenValue) jslReleaseTokenValueOf(l);
      l->currCh = 0;
      l->inTape = true;
      jslTapeLoad(l, t);
      l->tokenLastStart = jslCharPosGetIndex(seekToChar);
      return;
    }
  }
  jslSeekToPSlow(seekToChar);
}

/* The next token: from the tape, read here in the caller (the parser's
 * commonest step), or lexed from the source. */
static ALWAYS_INLINE void jslGetNextToken() {
  JsLex *l = lex;
  if (__builtin_expect(l->inTape, 1)) jslTapeNextToken(l);
  else jslLexNextToken();
}
// The token after the current one, when read from a tape (else LEX_EOF)
static ALWAYS_INLINE int jslPeekTapeToken() {
  const JsLex *l = lex;
  return l->inTape && l->tapeTok->tk != LEX_EOF ? (int)l->tapeTok[1].tk : (int)LEX_EOF;
}
// Moves on to the '}' that closes the block the current token is in, or to the end
void jslSkipToBlockEnd();

/* Stretches of code the parser skips without running them: it parses one the
 * first time, and then the lexer moves past it at once. */
typedef enum JslStretch {
  JSLS_EXPRESSION,  // an assignment expression (a branch of `?:`)
  JSLS_OPERAND,     // the right side of `&&` or `||`
} JslStretch;
// Where a stretch would start: the current token, when read from a tape (else 0)
uint32_t jslStretchStart();
// Moves past the stretch of this kind that starts at the current token, if it was parsed before
bool jslSkipKnownStretch(JslStretch kind);
// The stretch from `start` (jslStretchStart) ended cleanly before the current token
void jslStretchFound(uint32_t start, JslStretch kind);

/* The current identifier's memos (jslextape.h), read from a tape: the
 * tape's memos are its own to learn into. */
static ALWAYS_INLINE JslNameMemo *jslTokenMemo() {
  const JslTapeToken *t = lex->tapeTok;
  return (JslNameMemo *)((char *)const_cast<JslTapeToken *>(t) + t->memo);
}
// The name block kept for the current identifier while `epoch` is unchanged, or 0
static ALWAYS_INLINE JsVarRef jslTokenKnownName(uint32_t epoch) {
  if (!lex->inTape) return 0;
  const JslNameMemo *m = jslTokenMemo();
  return m->nameEpoch == epoch ? m->knownName : 0;
}
static ALWAYS_INLINE void jslTokenKnowName(JsVarRef name, uint32_t epoch) {
  if (!lex->inTape) return;
  JslNameMemo *m = jslTokenMemo();
  m->knownName = name;
  m->nameEpoch = epoch;
}

// The current identifier's memo of the innermost call scope, when it is read from a tape (else 0)
static ALWAYS_INLINE JslScopeMemo *jslTokenScopeMemo() {
  return lex->inTape ? &jslTokenMemo()->scope : 0;
}

bool jslMatchFailed(int expected_tk);
// Consume the expected token, or raise SyntaxError "Got %s expected %s" (and still move on)
static ALWAYS_INLINE bool jslMatch(int expected_tk) {
  if (__builtin_expect(lex->tk != expected_tk, 0)) return jslMatchFailed(expected_tk);
  jslGetNextToken();
  return true;
}

// Source index of the first character of the current token
static inline size_t jslGetTokenStartIndex() {
  if (lex->inTape) return lex->tapeTok->start;
  return (size_t)lex->tokenStart.it.varIndex + lex->tokenStart.it.charIdx - 1;
}
// Source index just past the current token (index of currCh)
static inline size_t jslGetTokenEndIndex() {
  if (lex->inTape) return lex->tapeTok->end;
  return (size_t)lex->it.varIndex + lex->it.charIdx - 1;
}

// NUL-terminates `token` and returns it (valid until the next token)
const char *jslGetTokenValueAsString();
size_t jslGetTokenLength();
// tokenValue locked again if there is one (strings, templates, regexes, long
// identifiers), else a new string from `token`
JsVar *jslGetTokenValueAsVar();
// True when the current identifier was longer than `token` can hold
static inline bool jslIsTokenTruncated() {
  return lex->tk == LEX_ID && lex->tokenValue != 0;
}
bool jslIsIDOrReservedWord();

// Printed name of a token code
void jslTokenAsString(int token, char *str, size_t len);
// One byte of tokenised code as text: token names for 128..255
void jslFunctionCharAsString(unsigned char ch, char *str, size_t len);
// Description of the current token ("ID:%s", "String:'%s'" or its name)
void jslGetTokenString(char *str, size_t len);

// Source text from a saved position (its currCh is the first character) up to charTo
JsVar *jslNewStringFromLexer(JslCharPos *charFrom, size_t charTo);
// The same stretch with reserved words and operators as single bytes
JsVar *jslNewTokenisedStringFromLexer(JslCharPos *charFrom, size_t charTo);

// 1-based line of the current token's start (without lineNumberOffset)
unsigned int jslGetLineNumber();
// Whether two adjacent bytes of tokenised code need a space between them when printed
bool jslNeedSpaceBetween(unsigned char lastch, unsigned char ch);

void jslPrintPosition(vcbprintf_callback user_callback, void *user_data, size_t tokenPos);
/* Line and column of a token of the current source counted from the start
 * of the file it came from (the line and column offsets applied). */
void jslGetFilePosition(size_t tokenPos, size_t *line, size_t *col);
/* The script file being run, named in positions of code read from it. */
extern const char *jslSourceName;
void jslPrintTokenLineMarker(vcbprintf_callback user_callback, void *user_data, size_t tokenPos,
                             const char *prefix);

#endif // JSLEX_H
