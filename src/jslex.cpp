/*
 * Kavoro lexer: tokens on demand from a variable-store string or from its
 * tape (made, sought on and jumped along in jslextape.cpp), saved positions,
 * the stored (plain and tokenised) forms of function bodies, token names and
 * error position markers.
 *
 * The reading iterator walks the source's block chain by address without
 * taking locks: `sourceVar` stays locked for the lexer's lifetime, which keeps
 * every block of the chain alive. Only clones handed out as JslCharPos hold a
 * lock of their own. A lexer reading a tape gives the same tokens, values
 * and positions as lexing the text would; it leaves the tape only for a seek
 * onto a slash, which the text must decide.
 */
#include "jslex.h"
#include "jslex_internal.h"
#include "jslextape.h"

#include <cstdlib>
#include <string>


JsLex *lex = 0;

JsLex *jslSetLex(JsLex *l) {
  JsLex *old = lex;
  lex = l;
  return old;
}

/* ------------------------------------------------------- character tables */

const jslJumpTableEnum jslJumpTable[JSLJT_LAST_CHAR + 1 - JSLJT_FIRST_CHAR] = {
  /* ! " # $ % & ' ( */ JSLJT_EXCLAMATION, JSLJT_STRING, JSLJT_SINGLECHAR, JSLJT_ID, JSLJT_PERCENT, JSLJT_AND, JSLJT_STRING, JSLJT_SINGLECHAR,
  /* ) * + , - . / 0 */ JSLJT_SINGLECHAR, JSLJT_STAR, JSLJT_PLUS, JSLJT_SINGLECHAR, JSLJT_MINUS, JSLJT_NUMBER, JSLJT_FORWARDSLASH, JSLJT_NUMBER,
  /* 1 2 3 4 5 6 7 8 */ JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER, JSLJT_NUMBER,
  /* 9 : ; < = > ? @ */ JSLJT_NUMBER, JSLJT_SINGLECHAR, JSLJT_SINGLECHAR, JSLJT_LESSTHAN, JSLJT_EQUAL, JSLJT_GREATERTHAN, JSLJT_SINGLECHAR, JSLJT_SINGLECHAR,
  /* A B C D E F G H */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* I J K L M N O P */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* Q R S T U V W X */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* Y Z [ \ ] ^ _ ` */ JSLJT_ID, JSLJT_ID, JSLJT_SINGLECHAR, JSLJT_SINGLECHAR, JSLJT_SINGLECHAR, JSLJT_TOPHAT, JSLJT_ID, JSLJT_STRING,
  /* a b c d e f g h */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* i j k l m n o p */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* q r s t u v w x */ JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID, JSLJT_ID,
  /* y z { | */ JSLJT_ID, JSLJT_ID, JSLJT_SINGLECHAR, JSLJT_OR,
};
static_assert(sizeof(jslJumpTable) == 92);

// Per-byte flags for the hot loops
enum : uint8_t { JSLC_ID = 1, JSLC_DIGIT = 2, JSLC_HEX = 4, JSLC_SPACE = 8, JSLC_FLAG = 16 };
static constexpr auto jslMakeCharFlags() {
  struct { uint8_t v[256]; } t{};
  for (int c = 0; c < 256; c++) {
    uint8_t f = 0;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$') f |= JSLC_ID;
    if (c >= '0' && c <= '9') f |= JSLC_DIGIT | JSLC_ID | JSLC_HEX;
    if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) f |= JSLC_HEX;
    if ((c >= 9 && c <= 13) || c == ' ') f |= JSLC_SPACE;
    if (c == 'g' || c == 'i' || c == 'm' || c == 'u' || c == 'y') f |= JSLC_FLAG;
    t.v[c] = f;
  }
  return t;
}
static constexpr auto jslCharFlags = jslMakeCharFlags();
static ALWAYS_INLINE bool jslIsIDChar(unsigned char c) { return jslCharFlags.v[c] & JSLC_ID; }
static ALWAYS_INLINE bool jslIsDigit(unsigned char c) { return jslCharFlags.v[c] & JSLC_DIGIT; }
static ALWAYS_INLINE bool jslIsHex(unsigned char c) { return jslCharFlags.v[c] & JSLC_HEX; }
static ALWAYS_INLINE bool jslIsSpace(unsigned char c) { return jslCharFlags.v[c] & JSLC_SPACE; }

/* A '/' after one of these tokens starts a regular expression; after anything
 * else it divides. Values (`this`, `true`, `null`, ...) and the postfix `++`
 * and `--` end an operand, so a slash after them divides. */
static constexpr auto jslMakeRegexAfter() {
  struct { bool v[256]; } t{};
  t.v[LEX_EOF] = true;
  for (const char *p = "!%&*+,-/(:;<=>?[{}"; *p; p++) t.v[(unsigned char)*p] = true;
  for (int c = _LEX_OPERATOR_START; c <= _LEX_R_LIST_END; c++) t.v[c] = true;
  const int operandEnds[] = {LEX_PLUSPLUS, LEX_MINUSMINUS, LEX_R_THIS, LEX_R_TRUE, LEX_R_FALSE,
                             LEX_R_NULL, LEX_R_UNDEFINED, LEX_R_SUPER};
  for (int c : operandEnds) t.v[c] = false;
  return t;
}
static constexpr auto jslRegexAfter = jslMakeRegexAfter();

/* ------------------------------------------------------------ token names */

static const char *const jslTokenNames[_LEX_R_LIST_END + 1 - LEX_TOKEN_START] = {
  "ID", "INT", "FLOAT", "STRING", "UNFINISHED STRING", "TEMPLATE LITERAL",
  "UNFINISHED TEMPLATE LITERAL", "REGEX", "UNFINISHED REGEX", "UNFINISHED COMMENT",
  "==", "===", "!=", "!==", "<=", "<<", "<<=", ">=", ">>", ">>>", ">>=", ">>>=", "+=", "-=",
  "++", "--", "*=", "/=", "%=", "&=", "&&", "|=", "||", "^=", "=>",
  "if", "else", "do", "while", "for", "break", "continue", "function", "return", "var", "let",
  "const", "this", "throw", "try", "catch", "finally", "true", "false", "null", "undefined",
  "new", "in", "instanceof", "switch", "case", "default", "delete", "typeof", "void",
  "debugger", "class", "extends", "super", "static", "of",
};

static const char *jslTokenName(int token) {
  if (token >= LEX_TOKEN_START && token <= _LEX_R_LIST_END) return jslTokenNames[token - LEX_TOKEN_START];
  return 0;
}

void jslTokenAsString(int token, char *str, size_t len) {
  if (!len) return;
  if (token == LEX_EOF) {
    kavoro_snprintf(str, len, "EOF");
  } else if (token >= 33 && token <= 127) {
    kavoro_snprintf(str, len, "'%c'", token);
  } else if (const char *name = jslTokenName(token)) {
    kavoro_snprintf(str, len, "%s", name);
  } else {
    kavoro_snprintf(str, len, "?[%d]", token);
  }
}

void jslFunctionCharAsString(unsigned char ch, char *str, size_t len) {
  if (!len) return;
  if (ch >= LEX_TOKEN_START) {
    jslTokenAsString(ch, str, len);
  } else if (len > 1) {
    str[0] = (char)ch;
    str[1] = 0;
  } else {
    str[0] = 0;
  }
}

/* --------------------------------------------------------- character fetch */

// Move an unlocked iterator into the next block of its chain (by address).
static NO_INLINE void jslIteratorNextBlock(JsvStringIterator *it) {
  while (it->charIdx >= it->charsInVar) {
    JsVar *v = it->var;
    JsVarRef next = (v && !jsvIsFlatString(v) && !jsvIsNativeString(v)) ? jsvGetLastChild(v) : 0;
    it->varIndex += it->charsInVar;
    it->charIdx -= it->charsInVar;
    if (!next) {
      it->var = 0;
      it->ptr = 0;
      it->charsInVar = 0;
      return;
    }
    v = _jsvGetAddressOf(next);
    it->var = v;
    it->ptr = (char *)&v->varData.str[0];
    it->charsInVar = jsvGetCharactersInVar(v);
  }
}

static ALWAYS_INLINE void jslGetNextCh(JsLex *l) {
  JsvStringIterator *it = &l->it;
  if (__builtin_expect(it->ptr == 0, 0)) {
    // past the end: reads give 0, and the index stops one past the last character
    l->currCh = 0;
    if (!it->charIdx) it->charIdx = 1;
    return;
  }
  size_t idx = it->charIdx;
  unsigned char ch = (unsigned char)it->ptr[idx];
  it->charIdx = ++idx;
  if (__builtin_expect(idx >= it->charsInVar, 0)) jslIteratorNextBlock(it);
  l->currCh = ch;
}

// The character after currCh (always inside the current block, or none)
static ALWAYS_INLINE unsigned char jslPeekCh(const JsLex *l) {
  const JsvStringIterator *it = &l->it;
  return it->ptr ? (unsigned char)it->ptr[it->charIdx] : 0;
}

// Open an iterator at `index` of `source` that holds no lock
static void jslIteratorNewUnlocked(JsvStringIterator *it, JsVar *source, size_t index) {
  jsvStringIteratorNew(it, source, index);
  if (it->var) jsvUnLock(it->var);
  if (it->ptr && it->charIdx >= it->charsInVar) jslIteratorNextBlock(it);
}

/* Field by field, each through a register: the fields were just stored one by
 * one, and a merged wide load of them would stall at every token. */
template <typename T> static ALWAYS_INLINE T jslThroughRegister(T v) {
  asm("" : "+r"(v));
  return v;
}
static ALWAYS_INLINE void jslIteratorCopy(JsvStringIterator *dst, const JsvStringIterator *src) {
  dst->charIdx = jslThroughRegister(src->charIdx);
  dst->charsInVar = jslThroughRegister(src->charsInVar);
  dst->varIndex = jslThroughRegister(src->varIndex);
  dst->var = jslThroughRegister(src->var);
  dst->ptr = jslThroughRegister(src->ptr);
}

static ALWAYS_INLINE size_t jslIteratorIndex(const JsvStringIterator *it) {
  return it->varIndex + it->charIdx;
}

/* ---------------------------------------------------------- token helpers */

static ALWAYS_INLINE void jslTokenAppendChar(JsLex *l, unsigned char ch) {
  if (l->tokenl < JSLEX_MAX_TOKEN_LENGTH - 1) l->token[l->tokenl++] = (char)ch;
}

/* Appends to the token's value through an iterator kept at its end, a chunk
 * at a time, or straight into the lexer's sink while a tape is made. */
#define JSL_VALUE_CHUNK 32
typedef struct {
  JsvStringIterator it;
  std::string *sink;
  bool open;
  uint8_t used;
  char buf[JSL_VALUE_CHUNK + 1];
} JslValueWriter;

static void jslValueWriterOpen(JslValueWriter *w, JsVar *str, JslValueSink *sink) {
  w->sink = sink ? &sink->bytes : 0;
  w->open = str != 0 && !sink;
  w->used = 0;
  if (w->open) {
    jsvStringIteratorNew(&w->it, str, 0);
    jsvStringIteratorGotoEnd(&w->it);
  }
}
static NO_INLINE void jslValueWriterFlush(JslValueWriter *w) {
  w->buf[w->used] = 0;
  if (w->open && memchr(w->buf, 0, w->used)) {
    for (unsigned i = 0; i < w->used; i++) jsvStringIteratorAppend(&w->it, w->buf[i]);
  } else if (w->open) {
    jsvStringIteratorPrintfCallback(w->buf, &w->it);
  }
  w->used = 0;
}
static ALWAYS_INLINE void jslValueWriterAppend(JslValueWriter *w, unsigned char ch) {
  if (w->sink) {
    w->sink->push_back((char)ch);
    return;
  }
  if (w->used == JSL_VALUE_CHUNK) jslValueWriterFlush(w);
  w->buf[w->used++] = (char)ch;
}
static void jslValueWriterClose(JslValueWriter *w) {
  if (w->open) {
    if (w->used) jslValueWriterFlush(w);
    jsvStringIteratorFree(&w->it);
  }
  w->open = false;
}

void jslAppendTokenValue(JsLex *l, const char *bytes, size_t length) {
  JslValueWriter w;
  jslValueWriterOpen(&w, l->tokenValue, 0);
  for (size_t i = 0; i < length; i++) jslValueWriterAppend(&w, (unsigned char)bytes[i]);
  jslValueWriterClose(&w);
}

static ALWAYS_INLINE void jslReleaseTokenValue() {
  if (lex->tokenValue) {
    jsvUnLock(lex->tokenValue);
    lex->tokenValue = 0;
  }
}

// Starts the token's value with `initial`; false when memory ran out
static bool jslStartTokenValue(JsLex *l, const char *initial) {
  if (l->sink) {
    l->sink->bytes.assign(initial);
    l->sink->hasValue = true;
    return true;
  }
  l->tokenValue = *initial ? jsvNewFromString(initial) : jsvNewFromEmptyString();
  return l->tokenValue != 0;
}

static void jslClearTokenStart() {
  memset(&lex->tokenStart, 0, sizeof(lex->tokenStart));
}

/* ------------------------------------------------------------ identifiers */

static int jslReservedWord(const char *t, size_t len) {
#define KW(word, code) \
  if (len == sizeof(word) - 1 && !memcmp(t + 1, &word[1], sizeof(word) - 2)) return code;
  switch (t[0]) {
    case 'b': KW("break", LEX_R_BREAK); break;
    case 'c':
      KW("case", LEX_R_CASE); KW("catch", LEX_R_CATCH); KW("class", LEX_R_CLASS);
      KW("const", LEX_R_CONST); KW("continue", LEX_R_CONTINUE);
      break;
    case 'd':
      KW("default", LEX_R_DEFAULT); KW("delete", LEX_R_DELETE); KW("do", LEX_R_DO);
      KW("debugger", LEX_R_DEBUGGER);
      break;
    case 'e': KW("else", LEX_R_ELSE); KW("extends", LEX_R_EXTENDS); break;
    case 'f':
      KW("false", LEX_R_FALSE); KW("finally", LEX_R_FINALLY); KW("for", LEX_R_FOR);
      KW("function", LEX_R_FUNCTION);
      break;
    case 'i': KW("if", LEX_R_IF); KW("in", LEX_R_IN); KW("instanceof", LEX_R_INSTANCEOF); break;
    case 'l': KW("let", LEX_R_LET); break;
    case 'n': KW("new", LEX_R_NEW); KW("null", LEX_R_NULL); break;
    case 'o': KW("of", LEX_R_OF); break;
    case 'r': KW("return", LEX_R_RETURN); break;
    case 's': KW("static", LEX_R_STATIC); KW("super", LEX_R_SUPER); KW("switch", LEX_R_SWITCH); break;
    case 't':
      KW("this", LEX_R_THIS); KW("throw", LEX_R_THROW); KW("true", LEX_R_TRUE);
      KW("try", LEX_R_TRY); KW("typeof", LEX_R_TYPEOF);
      break;
    case 'u': KW("undefined", LEX_R_UNDEFINED); break;
    case 'v': KW("var", LEX_R_VAR); KW("void", LEX_R_VOID); break;
    case 'w': KW("while", LEX_R_WHILE); break;
  }
#undef KW
  return LEX_ID;
}

static void jslLexIdentifier() {
  JsLex *l = lex;
  unsigned char c = l->currCh;
  while (jslIsIDChar(c) && l->tokenl < JSLEX_MAX_TOKEN_LENGTH - 1) {
    l->token[l->tokenl++] = (char)c;
    jslGetNextCh(l);
    c = l->currCh;
  }
  if (jslIsIDChar(c)) {
    // Too long for the buffer: the whole name becomes the token's value so
    // that long names sharing a prefix remain different names.
    l->token[l->tokenl] = 0;
    if (!jslStartTokenValue(l, l->token)) {
      l->tk = LEX_EOF;
      return;
    }
    JslValueWriter w;
    jslValueWriterOpen(&w, l->tokenValue, l->sink);
    while (jslIsIDChar(l->currCh)) {
      jslValueWriterAppend(&w, l->currCh);
      jslGetNextCh(l);
    }
    jslValueWriterClose(&w);
    l->tk = LEX_ID;
    return;
  }
  l->tk = LEX_ID;
  if (l->tokenl <= 10) l->tk = (int16_t)jslReservedWord(l->token, l->tokenl);
}

/* ---------------------------------------------------------------- numbers */

static void jslLexDigits(JsLex *l) {
  while (jslIsDigit(l->currCh)) {
    jslTokenAppendChar(l, l->currCh);
    jslGetNextCh(l);
  }
}

static void jslLexExponent(JsLex *l) {
  if (l->currCh == 'e' || l->currCh == 'E') {
    l->tk = LEX_FLOAT;
    jslTokenAppendChar(l, l->currCh);
    jslGetNextCh(l);
    if (l->currCh == '+' || l->currCh == '-') {
      jslTokenAppendChar(l, l->currCh);
      jslGetNextCh(l);
    }
    jslLexDigits(l);
  }
}

static void jslLexNumber() {
  JsLex *l = lex;
  if (l->currCh == '.') {
    if (!jslIsDigit(jslPeekCh(l))) {
      l->tk = '.';
      jslGetNextCh(l);
      return;
    }
    l->tk = LEX_FLOAT;
    jslTokenAppendChar(l, '.');
    jslGetNextCh(l);
    jslLexDigits(l);
    jslLexExponent(l);
    return;
  }
  l->tk = LEX_INT;
  if (l->currCh == '0') {
    unsigned char p = jslPeekCh(l) | 0x20;
    if (p == 'x' || p == 'o' || p == 'b') {
      jslTokenAppendChar(l, '0');
      jslGetNextCh(l);
      jslTokenAppendChar(l, l->currCh);
      jslGetNextCh(l);
      while (jslIsHex(l->currCh)) {
        jslTokenAppendChar(l, l->currCh);
        jslGetNextCh(l);
      }
      return;
    }
  }
  jslLexDigits(l);
  if (l->currCh == '.') {
    l->tk = LEX_FLOAT;
    jslTokenAppendChar(l, '.');
    jslGetNextCh(l);
    jslLexDigits(l);
  }
  jslLexExponent(l);
}

/* ---------------------------------------------------------------- strings */

static int jslHexValue(unsigned char c) {
  return jslIsDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Reads up to maxDigits hexadecimal digits; the value of those read
static unsigned int jslLexHexDigits(JsLex *l, int maxDigits) {
  unsigned int v = 0;
  for (int i = 0; i < maxDigits && jslIsHex(l->currCh); i++) {
    v = v * 16 + (unsigned int)jslHexValue(l->currCh);
    jslGetNextCh(l);
  }
  return v;
}

// The character an escape stands for; currCh is the character after the backslash
static unsigned char jslLexEscape(JsLex *l) {
  unsigned char c = l->currCh;
  switch (c) {
    case 'b': jslGetNextCh(l); return 8;
    case 'f': jslGetNextCh(l); return 12;
    case 'n': jslGetNextCh(l); return 10;
    case 'r': jslGetNextCh(l); return 13;
    case 't': jslGetNextCh(l); return 9;
    case 'v': jslGetNextCh(l); return 11;
    case 'x':
      jslGetNextCh(l);
      return (unsigned char)jslLexHexDigits(l, 2);
    case 'u': {
      jslGetNextCh(l);
      // only the low byte of the code unit is kept: characters are bytes
      if (l->currCh == '{') {
        jslGetNextCh(l);
        unsigned int v = 0;
        while (jslIsHex(l->currCh)) {
          v = (v << 4 | (unsigned int)jslHexValue(l->currCh)) & 0xFFFFFF;
          jslGetNextCh(l);
        }
        if (l->currCh == '}') jslGetNextCh(l);
        return (unsigned char)v;
      }
      return (unsigned char)jslLexHexDigits(l, 4);
    }
    default:
      if (c >= '0' && c <= '7') {
        // up to three octal digits, but never past \377
        int maxDigits = c <= '3' ? 3 : 2;
        unsigned int v = 0;
        for (int i = 0; i < maxDigits && l->currCh >= '0' && l->currCh <= '7'; i++) {
          v = v * 8 + (l->currCh - '0');
          jslGetNextCh(l);
        }
        return (unsigned char)v;
      }
      jslGetNextCh(l);
      return c;
  }
}

static void jslLexString() {
  JsLex *l = lex;
  unsigned char quote = l->currCh;
  bool isTemplate = quote == '`';
  if (!jslStartTokenValue(l, "")) {
    l->tk = LEX_EOF;
    return;
  }
  JslValueWriter w;
  jslValueWriterOpen(&w, l->tokenValue, l->sink);
  jslGetNextCh(l);
  int16_t tk = isTemplate ? LEX_UNFINISHED_TEMPLATE_LITERAL : LEX_UNFINISHED_STR;
  for (;;) {
    unsigned char c = l->currCh;
    if (c == quote) {
      jslGetNextCh(l);
      tk = isTemplate ? LEX_TEMPLATE_LITERAL : LEX_STR;
      break;
    }
    if (c == 0) break;
    if (c == '\n' && !isTemplate) {
      jslGetNextCh(l);
      break;
    }
    jslGetNextCh(l);
    if (c == '\\') {
      if (l->currCh == 0) break;
      c = jslLexEscape(l);
    }
    jslValueWriterAppend(&w, c);
    jslTokenAppendChar(l, c);
  }
  jslValueWriterClose(&w);
  l->tk = tk;
}

/* ---------------------------------------------------- regular expressions */

static void jslLexRegex() {
  JsLex *l = lex;
  if (!jslStartTokenValue(l, "/")) {
    l->tk = LEX_EOF;
    return;
  }
  JslValueWriter w;
  jslValueWriterOpen(&w, l->tokenValue, l->sink);
  jslGetNextCh(l);  // the opening slash
  l->tk = LEX_UNFINISHED_REGEX;
  bool inClass = false;  // a '/' inside [...] does not end the expression
  for (;;) {
    unsigned char c = l->currCh;
    if (c == 0 || c == '\n') break;
    if (c == '/' && !inClass) {
      jslValueWriterAppend(&w, '/');
      jslGetNextCh(l);
      while (jslCharFlags.v[l->currCh] & JSLC_FLAG) {
        jslValueWriterAppend(&w, l->currCh);
        jslTokenAppendChar(l, l->currCh);
        jslGetNextCh(l);
      }
      l->tk = LEX_REGEX;
      break;
    }
    if (c == '[') inClass = true;
    else if (c == ']') inClass = false;
    jslValueWriterAppend(&w, c);
    jslGetNextCh(l);
    if (c == '\\') {
      c = l->currCh;
      if (c == 0 || c == '\n') break;
      jslValueWriterAppend(&w, c);
      jslGetNextCh(l);
    }
  }
  jslValueWriterClose(&w);
}

/* ------------------------------------------------------------------ tokens */

// Consume currCh; if the new currCh is `next`, consume it too and return true
static ALWAYS_INLINE bool jslConsumeIf(JsLex *l, unsigned char next) {
  jslGetNextCh(l);
  if (l->currCh != next) return false;
  jslGetNextCh(l);
  return true;
}

// Skips whitespace and comments; false when an unterminated comment ends the source
static bool jslSkipWhitespaceAndComments() {
  JsLex *l = lex;
  for (;;) {
    while (jslIsSpace(l->currCh)) jslGetNextCh(l);
    if (l->currCh != '/') return true;
    unsigned char next = jslPeekCh(l);
    if (next == '/') {
      while (l->currCh && l->currCh != '\n') jslGetNextCh(l);
    } else if (next == '*') {
      jslGetNextCh(l);
      jslGetNextCh(l);
      for (;;) {
        if (!l->currCh) return false;
        if (l->currCh == '*' && jslPeekCh(l) == '/') break;
        jslGetNextCh(l);
      }
      jslGetNextCh(l);
      jslGetNextCh(l);
    } else {
      return true;
    }
  }
}

NO_INLINE void jslLexNextToken() {
  JsLex *l = lex;
  if (__builtin_expect(l->sink != 0, 0)) l->sink->hasValue = false;
  if (!jslSkipWhitespaceAndComments()) {
    jslReleaseTokenValue();
    l->tokenl = 0;
    l->tk = LEX_UNFINISHED_COMMENT;
    return;
  }
  int lastToken = l->tk;
  l->tk = LEX_EOF;
  l->tokenl = 0;
  jslReleaseTokenValue();
  size_t lastStart = jslIteratorIndex(&l->tokenStart.it);
  l->tokenLastStart = lastStart ? lastStart - 1 : 0;
  jslIteratorCopy(&l->tokenStart.it, &l->it);
  l->tokenStart.currCh = l->currCh;

  unsigned char c = l->currCh;
  if ((unsigned)(c - JSLJT_FIRST_CHAR) > (unsigned)(JSLJT_LAST_CHAR - JSLJT_FIRST_CHAR)) {
    l->tk = c;
    // a reserved word read back from tokenised code keeps its spelling, which
    // member names such as `o.default` or `{of: 1}` are taken from
    if (c >= _LEX_R_LIST_START && c <= _LEX_R_LIST_END) {
      const char *word = jslTokenNames[c - LEX_TOKEN_START];
      l->tokenl = (uint8_t)strlen(word);
      memcpy(l->token, word, l->tokenl);
    }
    jslGetNextCh(l);
    return;
  }
  switch (jslJumpTable[c - JSLJT_FIRST_CHAR]) {
    case JSLJT_ID: jslLexIdentifier(); break;
    case JSLJT_NUMBER: jslLexNumber(); break;
    case JSLJT_STRING: jslLexString(); break;
    case JSLJT_SINGLECHAR:
      l->tk = c;
      jslGetNextCh(l);
      break;
    case JSLJT_EXCLAMATION:
      l->tk = '!';
      if (jslConsumeIf(l, '=')) {
        l->tk = LEX_NEQUAL;
        if (l->currCh == '=') {
          l->tk = LEX_NTYPEEQUAL;
          jslGetNextCh(l);
        }
      }
      break;
    case JSLJT_PLUS:
      l->tk = '+';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_PLUSEQUAL; jslGetNextCh(l); }
      else if (l->currCh == '+') { l->tk = LEX_PLUSPLUS; jslGetNextCh(l); }
      break;
    case JSLJT_MINUS:
      l->tk = '-';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_MINUSEQUAL; jslGetNextCh(l); }
      else if (l->currCh == '-') { l->tk = LEX_MINUSMINUS; jslGetNextCh(l); }
      break;
    case JSLJT_AND:
      l->tk = '&';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_ANDEQUAL; jslGetNextCh(l); }
      else if (l->currCh == '&') { l->tk = LEX_ANDAND; jslGetNextCh(l); }
      break;
    case JSLJT_OR:
      l->tk = '|';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_OREQUAL; jslGetNextCh(l); }
      else if (l->currCh == '|') { l->tk = LEX_OROR; jslGetNextCh(l); }
      break;
    case JSLJT_PERCENT:
      l->tk = jslConsumeIf(l, '=') ? (int16_t)LEX_MODEQUAL : (int16_t)'%';
      break;
    case JSLJT_STAR:
      l->tk = jslConsumeIf(l, '=') ? (int16_t)LEX_MULEQUAL : (int16_t)'*';
      break;
    case JSLJT_TOPHAT:
      l->tk = jslConsumeIf(l, '=') ? (int16_t)LEX_XOREQUAL : (int16_t)'^';
      break;
    case JSLJT_FORWARDSLASH:
      if (jslRegexAfter.v[(uint8_t)lastToken]) {
        jslLexRegex();
      } else {
        l->tk = jslConsumeIf(l, '=') ? (int16_t)LEX_DIVEQUAL : (int16_t)'/';
      }
      break;
    case JSLJT_LESSTHAN:
      l->tk = '<';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_LEQUAL; jslGetNextCh(l); }
      else if (l->currCh == '<') {
        l->tk = jslConsumeIf(l, '=') ? LEX_LSHIFTEQUAL : LEX_LSHIFT;
      }
      break;
    case JSLJT_EQUAL:
      l->tk = '=';
      jslGetNextCh(l);
      if (l->currCh == '=') {
        l->tk = jslConsumeIf(l, '=') ? LEX_TYPEEQUAL : LEX_EQUAL;
      } else if (l->currCh == '>') {
        l->tk = LEX_ARROW_FUNCTION;
        jslGetNextCh(l);
      }
      break;
    case JSLJT_GREATERTHAN:
      l->tk = '>';
      jslGetNextCh(l);
      if (l->currCh == '=') { l->tk = LEX_GEQUAL; jslGetNextCh(l); }
      else if (l->currCh == '>') {
        l->tk = LEX_RSHIFT;
        jslGetNextCh(l);
        if (l->currCh == '=') { l->tk = LEX_RSHIFTEQUAL; jslGetNextCh(l); }
        else if (l->currCh == '>') {
          l->tk = jslConsumeIf(l, '=') ? LEX_RSHIFTUNSIGNEDEQUAL : LEX_RSHIFTUNSIGNED;
        }
      }
      break;
  }
}

/* -------------------------------------------------------- lifecycle, seek */

/* Reads the tape from the first token at or after `index`. False where the
 * source must be read instead: the tape took a slash there as division, after
 * the token before it, but after a seek a slash starts a regular expression. */
static ALWAYS_INLINE bool jslTapeEnterAt(JsLex *l, uint32_t pos, size_t index) {
  int tk = l->tape->tokens[pos].tk;
  if (tk == '/' || tk == LEX_DIVEQUAL) return false;
  jslReleaseTokenValue();
  l->currCh = 0;
  l->inTape = true;
  jslTapeLoad(l, &l->tape->tokens[pos]);
  l->tokenLastStart = index;
  return true;
}

static bool jslTapeEnter(JsLex *l, size_t index) {
  return jslTapeEnterAt(l, index ? jslTapeFind(l->tape, index) : 0, index);
}


/* Everything a lexer reads set afresh, `source` being locked for it already
 * (by the lexer, or for a call's lexer by the call). */
static void jslOpen(JsLex *l, JsVar *source, JslTapeUse use, JslValueSink *sink) {
  l->sourceVar = source;
  l->tokenLastStart = 0;
  l->tokenl = 0;
  l->tokenValue = 0;
  l->lineNumberOffset = 0;
  l->columnOffset = 0;
  l->countedIndex = 0;
  l->countedLine = 1;
  l->countedCol = 1;
  l->currCh = 0;
  l->tapeUse = use;
  l->sink = sink;
  l->tapeEpoch = jslTapeEpoch;
  l->tape = use == JSLT_SHARED ? jslTapeForSource(source, false) : 0;
  if (l->tape) {
    // read from the start, the tape's first token is the lexer's
    l->inTape = true;
    jslTapeLoad(l, l->tape->tokens);
    return;
  }
  l->inTape = false;
  l->tapeTok = 0;
  l->tk = LEX_EOF;
  jslClearTokenStart();
  jslIteratorNewUnlocked(&l->it, source, 0);
  jslGetNextCh(l);
  jslGetNextToken();
}

void jslInitInternal(JsVar *source, JslTapeUse use, JslValueSink *sink) {
  jslOpen(lex, jsvLockAgain(source), use, sink);
}

void jslInit(JsVar *source) {
  jslInitInternal(source, JSLT_NONE, 0);
}

void jslInitWithTape(JsVar *source, JslTapeUse use) {
  jslInitInternal(source, use, 0);
}

void jslKill() {
  JsLex *l = lex;
  l->tk = LEX_EOF;
  if (!l->inTape) {
    memset(&l->it, 0, sizeof(l->it));
    jslClearTokenStart();
  }
  jslReleaseTokenValue();
  jsvUnLock(l->sourceVar);
  l->sourceVar = 0;
  jslTapeRelease(l->tape);
  l->tape = 0;
  l->inTape = false;
}

/* A call's lexer, in a record that calls reuse: when it read this same body
 * last time and no tape has been dropped since, the tape it kept is the
 * body's still, and the counted line position is still the body's, so going
 * back to the tape's first token is all there is to set. A tape is freed only
 * after it leaves the table, which moves jslTapeEpoch. */
void jslInitCall(JsVar *source) {
  JsLex *l = lex;
  JslTape *tape = l->tape;
  if (__builtin_expect(!tape || l->sourceVar != source || l->tapeEpoch != jslTapeEpoch, 0)) {
    jslOpen(l, source, JSLT_SHARED, 0);
    return;
  }
  tape->users++;
  l->tokenLastStart = 0;
  l->tokenl = 0;
  l->currCh = 0;
  l->inTape = true;
  jslTapeLoad(l, tape->tokens);
}

/* Keeps the tape for the next jslInitCall while it is the table's: then the
 * table holds a use besides this lexer's, and the tape outlives the release. */
void jslKillCall() {
  JsLex *l = lex;
  jslReleaseTokenValue();
  JslTape *tape = l->tape;
  if (!tape) return;
  if (__builtin_expect(l->tapeEpoch != jslTapeEpoch, 0)) {
    jslTapeRelease(tape);
    l->tape = 0;
    return;
  }
  tape->users--;
}

// After a seek the previous token is unknown; a slash there starts an operand
static void jslStartAfterSeek() {
  JsLex *l = lex;
  l->inTape = false;
  size_t index = jslIteratorIndex(&l->it);
  jslClearTokenStart();
  l->tk = LEX_EOF;
  l->tokenl = 0;
  jslReleaseTokenValue();
  jslGetNextToken();
  if (index) l->tokenLastStart = index - 1;
}

// Whether the lexer has a tape to read from here on, making one if it may
static bool jslTapeReady(JsLex *l) {
  if (l->tape) return true;
  if (l->tapeUse == JSLT_SHARED) l->tape = jslTapeForSource(l->sourceVar, true);
  else if (l->tapeUse == JSLT_OWN) l->tape = jslTapeBuild(l->sourceVar);
  if (!l->tape) l->tapeUse = JSLT_NONE;
  return l->tape != 0;
}

void jslSeekTo(size_t seekToChar) {
  JsLex *l = lex;
  if (l->tapeUse != JSLT_NONE && jslTapeReady(l) && jslTapeEnter(l, seekToChar)) return;
  jslIteratorNewUnlocked(&l->it, l->sourceVar, seekToChar);
  jslGetNextCh(l);
  jslStartAfterSeek();
}

void jslReset() {
  jslSeekTo(0);
}

void jslSeekToPSlow(JslCharPos *seekToChar) {
  JsLex *l = lex;
  // a position taken on a tape holds its indexes only; one taken before the
  // tape was made learns its index there, for the next seek to it
  if (l->tapeUse != JSLT_NONE && jslTapeReady(l)) {
    size_t index = jslCharPosGetIndex(seekToChar);
    if (!seekToChar->tapePos) seekToChar->tapePos = jslTapeFind(l->tape, index) + 1;
    if (jslTapeEnterAt(l, seekToChar->tapePos - 1, index)) return;
  }
  if (l->tapeUse != JSLT_NONE || !seekToChar->it.var) {
    jslSeekTo(jslCharPosGetIndex(seekToChar));
    return;
  }
  l->it = seekToChar->it;  // shallow: the lexer's iterator holds no lock
  l->currCh = seekToChar->currCh;
  jslStartAfterSeek();
}

// The position of the current token when it comes from a tape: indexes only
static void jslTapeTokenPos(const JsLex *l, JslCharPos *dstpos) {
  memset(dstpos, 0, sizeof(*dstpos));
  dstpos->it.varIndex = l->tapeTok->start;
  dstpos->it.charIdx = 1;
  dstpos->currCh = l->tapeTok->firstCh;
  dstpos->tapePos = (uint32_t)(l->tapeTok - l->tape->tokens) + 1;
}

void jslCharPosClone(JslCharPos *dstpos, const JslCharPos *pos) {
  if (pos == &lex->tokenStart && lex->inTape) {
    jslTapeTokenPos(lex, dstpos);
    return;
  }
  jsvStringIteratorClone(&dstpos->it, (JsvStringIterator *)&pos->it);
  dstpos->currCh = pos->currCh;
  dstpos->tapePos = pos->tapePos;
}

void jslCharPosFree(JslCharPos *pos) {
  jsvStringIteratorFree(&pos->it);
}

void jslCharPosNew(JslCharPos *dstpos, JsVar *source, size_t index) {
  jsvStringIteratorNew(&dstpos->it, source, index);
  dstpos->currCh = (unsigned char)jsvStringIteratorGetChar(&dstpos->it);
  dstpos->tapePos = 0;
  jsvStringIteratorNext(&dstpos->it);
}

// A locked copy of a position that can read characters, also of one taken on a tape
static void jslCharPosReadable(JslCharPos *dstpos, const JslCharPos *pos) {
  if (pos->it.var) jslCharPosClone(dstpos, pos);
  else jslCharPosNew(dstpos, lex->sourceVar, jslCharPosGetIndex(pos));
}

/* ---------------------------------------------------------- token access */

/* Kept out of line: the messages' buffers would cost every match a stack guard. */
NO_INLINE bool jslMatchFailed(int expected_tk) {
  JsLex *l = lex;
  char gotStr[30];
  char expectedStr[30];
  jslGetTokenString(gotStr, sizeof(gotStr));
  jslTokenAsString(expected_tk, expectedStr, sizeof(expectedStr));
  size_t oldLastStart = l->tokenLastStart;
  l->tokenLastStart = jslGetTokenStartIndex();
  jsExceptionHere(JSET_SYNTAXERROR, "Got %s expected %s", gotStr, expectedStr);
  l->tokenLastStart = oldLastStart;
  jslGetNextToken();
  return false;
}

const char *jslGetTokenValueAsString() {
  if (lex->inTape) return lex->tape->text + lex->tapeTok->text;
  lex->token[lex->tokenl] = 0;
  return lex->token;
}

size_t jslGetTokenLength() {
  return lex->inTape ? lex->tapeTok->tokenl : lex->tokenl;
}

JsVar *jslGetTokenValueAsVar() {
  if (lex->tokenValue) return jsvLockAgain(lex->tokenValue);
  return jsvNewFromString(jslGetTokenValueAsString());
}

bool jslIsIDOrReservedWord() {
  return lex->tk == LEX_ID || (lex->tk >= _LEX_R_LIST_START && lex->tk <= _LEX_R_LIST_END);
}

void jslGetTokenString(char *str, size_t len) {
  if (lex->tk == LEX_ID) {
    kavoro_snprintf(str, len, "ID:%s", jslGetTokenValueAsString());
  } else if (lex->tk == LEX_STR) {
    kavoro_snprintf(str, len, "String:'%s'", jslGetTokenValueAsString());
  } else {
    jslTokenAsString(lex->tk, str, len);
  }
}

/* ------------------------------------------------------ stored body text */

JsVar *jslNewStringFromLexer(JslCharPos *charFrom, size_t charTo) {
  size_t start = jslCharPosGetIndex(charFrom);
  size_t length = charTo > start ? charTo - start : 0;
  JslCharPos from;
  jslCharPosReadable(&from, charFrom);
  JsvStringIterator src = from.it;
  unsigned char ch = from.currCh;
  JsVar *var = 0;
  if (length > 36) {
    var = jsvNewFlatStringOfLength((unsigned int)length);
    if (var) {
      char *dst = jsvGetFlatStringPointer(var);
      for (size_t i = 0; i < length; i++) {
        dst[i] = (char)ch;
        ch = (unsigned char)jsvStringIteratorGetChar(&src);
        jsvStringIteratorNext(&src);
      }
    }
  }
  if (!var) {
    var = jsvNewFromEmptyString();
    if (var) {
      JsvStringIterator dst;
      jsvStringIteratorNew(&dst, var, 0);
      for (size_t i = 0; i < length; i++) {
        jsvStringIteratorAppend(&dst, (char)ch);
        ch = (unsigned char)jsvStringIteratorGetChar(&src);
        jsvStringIteratorNext(&src);
      }
      jsvStringIteratorFree(&dst);
    }
  }
  jsvStringIteratorFree(&src);
  return var;
}

/* Tokenised form. Identifiers, numbers, strings, templates and regular
 * expressions are copied as written; every other token becomes the byte of its
 * code. A separator byte goes between two tokens wherever writing them side by
 * side would lex differently (`a - -b`, `1 .x`, `/ /re/`): this keeps the form
 * re-lexing to exactly the same tokens. */

enum JslTokKind : uint8_t { JSLTK_BYTE, JSLTK_WORD, JSLTK_NUMBER, JSLTK_QUOTED, JSLTK_REGEX };

static JslTokKind jslTokenisedKind(int tk) {
  switch (tk) {
    case LEX_ID: return JSLTK_WORD;
    case LEX_INT: case LEX_FLOAT: return JSLTK_NUMBER;
    case LEX_STR: case LEX_TEMPLATE_LITERAL: return JSLTK_QUOTED;
    case LEX_REGEX: return JSLTK_REGEX;
    default: return JSLTK_BYTE;
  }
}

// Whether the single character `a` followed by `b` would lex as a longer operator or a comment
static bool jslOperatorCharsMerge(unsigned char a, unsigned char b) {
  switch (a) {
    case '+': case '-': case '&': case '|': case '<': case '>':
      return b == a || b == '=';
    case '!': case '%': case '*': case '^':
      return b == '=';
    case '=':
      return b == '=' || b == '>';
    case '/':
      return b == '/' || b == '*' || b == '=';
    case '.':
      return jslIsDigit(b);
    default:
      return false;
  }
}

static bool jslSourceHasNewline(JsVar *source, size_t from, size_t to) {
  if (from >= to) return false;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, source, from);
  bool found = false;
  for (size_t i = from; i < to && jsvStringIteratorHasChar(&it); i++) {
    if (jsvStringIteratorGetChar(&it) == '\n') {
      found = true;
      break;
    }
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  return found;
}

typedef struct {
  bool any;                // a token has been written
  JslTokKind kind;
  unsigned char lastByte;  // last byte written for the token
  size_t end;              // source index just past it
  bool accessorWord;       // the token was the identifier `get` or `set`
} JslTokenisedPrev;

/* Separator needed before the current token: 0 for none, ' ' or '\n'. Two
 * words or numbers on one line are invalid JavaScript (returns -1), except
 * after `get` or `set`, which introduce accessors in object literals and
 * classes; on separate lines they are two statements and keep a newline
 * between them. */
static int jslTokenisedSeparator(const JslTokenisedPrev *prev, JslTokKind kind,
                                 unsigned char firstByte, size_t start) {
  if (!prev->any) return 0;
  bool prevWordy = prev->kind == JSLTK_WORD || prev->kind == JSLTK_NUMBER;
  bool wordy = (kind == JSLTK_WORD || kind == JSLTK_NUMBER) && firstByte != '.';
  if (prevWordy && wordy) {
    if (jslSourceHasNewline(lex->sourceVar, prev->end, start)) return '\n';
    return prev->accessorWord && kind == JSLTK_WORD ? ' ' : -1;
  }
  if (prev->kind == JSLTK_REGEX && jslIsIDChar(firstByte)) return ' ';
  if (prev->kind == JSLTK_NUMBER) {
    if (firstByte == '.') return ' ';
    unsigned char e = prev->lastByte | 0x20;
    if (e == 'e' && (firstByte == '+' || firstByte == '-')) return ' ';
  }
  if ((prev->kind == JSLTK_BYTE || prev->kind == JSLTK_REGEX) &&
      jslOperatorCharsMerge(prev->lastByte, firstByte))
    return ' ';
  return 0;
}

// The last byte the current token is written with (for the separator rules)
static unsigned char jslTokenisedLastByte(JslTokKind kind, unsigned char firstByte) {
  switch (kind) {
    case JSLTK_NUMBER: return lex->tokenl ? (unsigned char)lex->token[lex->tokenl - 1] : firstByte;
    case JSLTK_REGEX: return lex->tokenl ? (unsigned char)lex->token[lex->tokenl - 1] : '/';
    default: return firstByte;
  }
}

static ALWAYS_INLINE void jslTokenisedPut(JsvStringIterator *out, long *length, unsigned char ch) {
  (*length)++;
  if (out) jsvStringIteratorSetCharAndNext(out, (char)ch);
}

/* Runs the temporary lexer over the stretch; writes into `out` when given.
 * Returns the length, -1 after a syntax error, -2 when lexing stopped early. */
static long jslTokenise(JslCharPos *charFrom, size_t charTo, JsvStringIterator *out) {
  JsLex *l = lex;
  l->it = charFrom->it;
  l->currCh = charFrom->currCh;
  jslStartAfterSeek();
  long length = 0;
  JslTokenisedPrev prev = {false, JSLTK_BYTE, 0, 0, false};
  while (l->tk != LEX_EOF && jslGetTokenStartIndex() < charTo) {
    JslTokKind kind = jslTokenisedKind(l->tk);
    size_t start = jslGetTokenStartIndex();
    size_t end = jslGetTokenEndIndex();
    unsigned char firstByte = kind == JSLTK_BYTE ? (unsigned char)l->tk : l->tokenStart.currCh;
    int sep = jslTokenisedSeparator(&prev, kind, firstByte, start);
    if (sep < 0) {
      jsExceptionHere(JSET_SYNTAXERROR, "ID/number following ID/number isn't valid JS");
      return -1;
    }
    if (sep) jslTokenisedPut(out, &length, (unsigned char)sep);
    if (kind == JSLTK_BYTE) {
      jslTokenisedPut(out, &length, firstByte);
    } else if (!out) {
      length += (long)(end - start);
    } else {
      JsvStringIterator src;
      jsvStringIteratorClone(&src, &l->tokenStart.it);
      unsigned char ch = l->tokenStart.currCh;
      for (size_t i = start; i < end; i++) {
        jslTokenisedPut(out, &length, ch);
        ch = (unsigned char)jsvStringIteratorGetChar(&src);
        jsvStringIteratorNext(&src);
      }
      jsvStringIteratorFree(&src);
    }
    prev.any = true;
    prev.kind = kind;
    prev.lastByte = jslTokenisedLastByte(kind, firstByte);
    prev.end = end;
    prev.accessorWord = l->tk == LEX_ID && l->tokenl == 3 && (!memcmp(l->token, "get", 3) || !memcmp(l->token, "set", 3));
    jslGetNextToken();
  }
  // stopped short of the end (out of memory for a string, a NUL byte)
  if (l->tk == LEX_EOF && jslGetTokenStartIndex() < charTo) return -2;
  return length;
}

JsVar *jslNewTokenisedStringFromLexer(JslCharPos *charPos, size_t charTo) {
  JslCharPos from;
  jslCharPosReadable(&from, charPos);
  JslCharPos *charFrom = &from;
  JsLex *oldLex = lex;
  JsLex newLex;
  memset(&newLex, 0, sizeof(newLex));
  newLex.sourceVar = jsvLockAgain(oldLex->sourceVar);
  newLex.lineNumberOffset = oldLex->lineNumberOffset;
  jslSetLex(&newLex);

  JsVar *var = 0;
  long length = jslTokenise(charFrom, charTo, 0);
  if (length == -2) {
    // what could not be tokenised is kept as written
    var = jslNewStringFromLexer(charFrom, charTo);
  } else if (length >= 0) {
    var = jsvNewStringOfLength((unsigned int)length, 0);
    if (var) {
      JsvStringIterator out;
      jsvStringIteratorNew(&out, var, 0);
      long written = jslTokenise(charFrom, charTo, &out);
      jsvStringIteratorFree(&out);
      if (written != length) {
        jsvUnLock(var);
        var = 0;
      }
    }
  }
  jslKill();
  jslSetLex(oldLex);
  jslCharPosFree(&from);
  return var;
}

/* ------------------------------------------------------- positions, marker */

unsigned int jslGetLineNumber() {
  size_t line, col;
  jsvGetLineAndCol(lex->sourceVar, jslGetTokenStartIndex(), &line, &col);
  return (unsigned int)line;
}

static ALWAYS_INLINE bool jslIsWordByte(unsigned char c) {
  return c >= _LEX_R_LIST_START || (jslCharFlags.v[c] & JSLC_ID);
}

bool jslNeedSpaceBetween(unsigned char lastch, unsigned char ch) {
  return (lastch >= _LEX_R_LIST_START || ch >= _LEX_R_LIST_START) && jslIsWordByte(lastch) &&
         jslIsWordByte(ch);
}

const char *jslSourceName;

/* Line and column of a source index, counted on from the last position
 * asked for when that lies before it. */
static void jslCountPosition(size_t tokenPos, size_t *line, size_t *col) {
  JsLex *l = lex;
  if (tokenPos < l->countedIndex) {
    l->countedIndex = 0;
    l->countedLine = l->countedCol = 1;
  }
  size_t y = l->countedLine, x = l->countedCol;
  size_t n = jsvCountLineAndCol(l->sourceVar, l->countedIndex, tokenPos, &y, &x);
  l->countedIndex = (uint32_t)n;
  l->countedLine = (uint32_t)y;
  l->countedCol = (uint32_t)x;
  *line = y;
  *col = x;
}

void jslGetFilePosition(size_t tokenPos, size_t *line, size_t *col) {
  jslCountPosition(tokenPos, line, col);
  if (*line == 1 && lex->columnOffset) *col += lex->columnOffset - 1u;
  if (lex->lineNumberOffset) *line += lex->lineNumberOffset - 1u;
}

void jslPrintPosition(vcbprintf_callback user_callback, void *user_data, size_t tokenPos) {
  size_t line, col;
  jslGetFilePosition(tokenPos, &line, &col);
  if (jslSourceName && lex->lineNumberOffset)
    cbprintf(user_callback, user_data, "line %d col %d in %s\n", (int)line, (int)col, jslSourceName);
  else
    cbprintf(user_callback, user_data, "line %d col %d\n", (int)line, (int)col);
}

#define JSL_MARKER_MAX_CHARS 60

void jslPrintTokenLineMarker(vcbprintf_callback user_callback, void *user_data, size_t tokenPos,
                             const char *prefix) {
  JsVar *source = lex->sourceVar;
  size_t line = 1, col = 1;
  jsvGetLineAndCol(source, tokenPos, &line, &col);
  size_t startOfLine = jsvGetIndexFromLineAndCol(source, line, 1);
  size_t lineLength = jsvGetCharsOnLine(source, line);
  size_t prefixLength = 0;
  if (prefix) {
    user_callback(prefix, user_data);
    prefixLength = strlen(prefix);
  }
  size_t offsetInLine = tokenPos > startOfLine ? tokenPos - startOfLine : 0;
  if (lineLength > JSL_MARKER_MAX_CHARS && offsetInLine > 30) {
    user_callback("...", user_data);
    size_t skip = offsetInLine - 30;
    startOfLine = tokenPos - 27;
    col = col > skip ? col - skip : 0;
    lineLength = lineLength > skip ? lineLength - skip : 0;
  }

  JsvStringIterator it;
  jsvStringIteratorNew(&it, source, startOfLine);
  unsigned char lastch = 0;
  size_t idx = startOfLine;
  for (int printed = 0; printed < JSL_MARKER_MAX_CHARS && jsvStringIteratorHasChar(&it); printed++) {
    unsigned char ch = (unsigned char)jsvStringIteratorGetChar(&it);
    if (ch == '\n') break;
    bool beforeToken = idx < tokenPos;
    if (jslNeedSpaceBetween(lastch, ch)) {
      user_callback(" ", user_data);
      if (idx <= tokenPos) col++;
    }
    char buf[32];
    jslFunctionCharAsString(ch, buf, sizeof(buf));
    if (ch) user_callback(buf, user_data);
    size_t printedLength = strlen(buf);
    if (ch >= LEX_TOKEN_START && beforeToken && printedLength > 1) col += printedLength - 1;
    lastch = ch;
    idx++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  if (lineLength > JSL_MARKER_MAX_CHARS) user_callback("...", user_data);
  user_callback("\n", user_data);
  for (size_t i = 1; i < prefixLength + col; i++) user_callback(" ", user_data);
  user_callback("^\n", user_data);
}
