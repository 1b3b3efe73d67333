// Lexer: token streams with positions, escapes, regex/division choice,
// token names, saved positions and seeking, the stored body forms (plain and
// tokenised, which must re-lex to the same tokens) and the error marker text.
// Every test checks that the pool holds no more blocks afterwards than before.
#include "jslex.h"
#include "jsparse.h"
#include "jsvar.h"
#include "pool_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns source text into lists of tokens and compares them with lists written by hand or read from
// another form of the same text. A string becomes an interpreter variable in newChained or
// newFlat, lexVar walks it with a lexer of its own, and currentTok copies out what the shared
// pointer `lex` shows at that moment. Because that pointer is global, the tests make their lexer
// current with jslSetLex before jslInit, call jslKill while it is still current, and put the old
// one back afterwards. The source stays locked until its lexer is done.
struct Tok {
  int tk;
  std::string text;   // token text (jslGetTokenValueAsString)
  std::string value;  // tokenValue when there is one
  size_t start;
  size_t end;
  // Positions are left out, so expected tokens can be written without them and a tokenised body,
  // whose offsets differ from its source's, can still compare equal. Tests that care about
  // positions compare start and end themselves.
  bool operator==(const Tok &o) const {
    return tk == o.tk && text == o.text && value == o.value;
  }
};

std::string tokName(int tk) {
  char buf[40];
  jslTokenAsString(tk, buf, sizeof(buf));
  return buf;
}

std::ostream &operator<<(std::ostream &os, const Tok &t) {
  return os << tokName(t.tk) << "(" << t.text << "|" << t.value << ")@" << t.start << "-" << t.end;
}

// A chained string holding exactly `s` (NUL bytes included)
JsVar *newChained(const std::string &s) {
  JsVar *v = jsvNewFromEmptyString();
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  // Appending one character at a time takes the length from the std::string, so a NUL is stored
  // like any other byte and does not end the text.
  for (char c : s) jsvStringIteratorAppend(&it, c);
  jsvStringIteratorFree(&it);
  return v;
}

// The length is fixed when the string is made and the bytes are then copied straight into its one
// contiguous buffer. The caller owns the returned lock, as with newChained.
JsVar *newFlat(const std::string &s) {
  JsVar *v = jsvNewFlatStringOfLength((unsigned int)s.size());
  memcpy(jsvGetFlatStringPointer(v), s.data(), s.size());
  return v;
}

// Copies the current token, so the result outlives the next jslGetNextToken. The text is built
// with its length and so keeps NUL bytes; an empty value can mean either no tokenValue or an empty
// one.
Tok currentTok() {
  Tok t;
  t.tk = lex->tk;
  t.text = std::string(jslGetTokenValueAsString(), jslGetTokenLength());
  if (lex->tokenValue) t.value = text(lex->tokenValue);
  t.start = jslGetTokenStartIndex();
  t.end = jslGetTokenEndIndex();
  return t;
}

// Lexes a whole variable with a lexer on the stack and gives back its tokens without the final
// EOF. The limit of 10000 ends the walk if the lexer stops making progress.
std::vector<Tok> lexVar(JsVar *src) {
  std::vector<Tok> toks;
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  while (lex->tk != LEX_EOF && toks.size() < 10000) {
    toks.push_back(currentTok());
    // An unfinished comment is recorded once and ends the walk, because nothing but the rest of
    // that comment can follow it.
    if (lex->tk == LEX_UNFINISHED_COMMENT) break;
    jslGetNextToken();
  }
  jslKill();
  jslSetLex(old);
  return toks;
}

std::vector<Tok> lexString(const std::string &s) {
  JsVar *v = newChained(s);
  std::vector<Tok> toks = lexVar(v);
  jsvUnLock(v);
  return toks;
}

// The tokenised form of the whole of `s`, as bytes (or null when refused)
bool tokenise(const std::string &s, std::string *out) {
  JsVar *src = newChained(s);
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  JslCharPos start;
  // The stretch starts at a clone of the first token's start, so space before that token is not
  // part of it. The clone is freed before the lexer is killed and the source unlocked.
  jslCharPosClone(&start, &lex->tokenStart);
  JsVar *t = jslNewTokenisedStringFromLexer(&start, s.size());
  jslCharPosFree(&start);
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);
  // A refusal leaves `out` as it was and the exception pending, so the caller has to take the
  // message.
  if (!t) return false;
  *out = text(t);
  jsvUnLock(t);
  return true;
}

// Output callback for the printing functions: `data` must point to a std::string. It appends, so a
// string used for a second call must be cleared first if only the new text is wanted.
void appendToString(const char *str, void *data) { *static_cast<std::string *>(data) += str; }

/* Errors here are taken with the free takeExceptionMessage, so the pool must
 * always end as it was after the warm-up. */
class Lex : public ExecutorPoolTest {
 protected:
  void SetUp() override {
    ExecutorPoolTest::SetUp();
    // the first SyntaxError materialises its constructor in the global object
    jsExceptionHere(JSET_SYNTAXERROR, "warm-up");
    takeExceptionMessage();
    // Measured after the warm-up, since the constructor made there stays in the global object and
    // would otherwise count as a leak in a test that raises a syntax error.
    usedBefore = jsvGetMemoryUsage();
  }
};

// A reserved word's token text is its spelling, also when read from tokenised code
Tok T(int tk, std::string text = "", std::string value = "") {
  if (tk >= _LEX_R_LIST_START && tk <= _LEX_R_LIST_END && text.empty()) text = tokName(tk);
  return Tok{tk, text, value, 0, 0};
}

/* --------------------------------------------------------- token streams */

struct StreamCase {
  std::string src;
  std::vector<Tok> toks;
};

// For a regex the token text is its flags and the value the whole literal: in /ab\/c/gimuyz the
// letters g, i, m, u and y are taken as flags and z is lexed as an identifier of its own. Whether
// a slash starts a regex depends on the token before it: after an opening bracket, = or return it
// does, after a name, a closing bracket or ++ it divides.
TEST_F(Lex, TokenStreams) {
  const StreamCase cases[] = {
    {"a/b/c", {T(LEX_ID, "a"), T('/'), T(LEX_ID, "b"), T('/'), T(LEX_ID, "c")}},
    {"x/=2", {T(LEX_ID, "x"), T(LEX_DIVEQUAL), T(LEX_INT, "2")}},
    {"(/ab\\/c/gimuyz)", {T('('), T(LEX_REGEX, "gimuy", "/ab\\/c/gimuy"), T(LEX_ID, "z"), T(')')}},
    {"x=/a/", {T(LEX_ID, "x"), T('='), T(LEX_REGEX, "", "/a/")}},
    {"return /a b/g", {T(LEX_R_RETURN), T(LEX_REGEX, "g", "/a b/g")}},
    {"/[/]x/.test(s)", {T(LEX_REGEX, "", "/[/]x/"), T('.'), T(LEX_ID, "test"), T('('), T(LEX_ID, "s"), T(')')}},
    {"(/abc", {T('('), T(LEX_UNFINISHED_REGEX, "", "/abc")}},
    {"(/ab\nc/)", {T('('), T(LEX_UNFINISHED_REGEX, "", "/ab"), T(LEX_ID, "c"), T('/'), T(')')}},
    // values end an operand: a slash after them divides
    {"this/2", {T(LEX_R_THIS), T('/'), T(LEX_INT, "2")}},
    {"i++/2", {T(LEX_ID, "i"), T(LEX_PLUSPLUS), T('/'), T(LEX_INT, "2")}},
    {"a[0]/b", {T(LEX_ID, "a"), T('['), T(LEX_INT, "0"), T(']'), T('/'), T(LEX_ID, "b")}},
    {"f(x)/2", {T(LEX_ID, "f"), T('('), T(LEX_ID, "x"), T(')'), T('/'), T(LEX_INT, "2")}},
    // strings and escapes
    {"'\\x41\\101\\u0042'", {T(LEX_STR, "AAB", "AAB")}},
    {"\"\\q\\\\\\\"\\'\"", {T(LEX_STR, "q\\\"'", "q\\\"'")}},
    {"'\\u20AC'", {T(LEX_STR, "\xAC", "\xAC")}},
    {"'\\u{41}\\x4'", {T(LEX_STR, "A\x04", "A\x04")}},
    {"'\\b\\f\\n\\r\\t\\v\\0\\08\\400'", {T(LEX_STR, std::string("\b\f\n\r\t\v\0\0" "8 0", 11),
                                              std::string("\b\f\n\r\t\v\0\0" "8 0", 11))}},
    {"\"ab\ncd\"", {T(LEX_UNFINISHED_STR, "ab", "ab"), T(LEX_ID, "cd"), T(LEX_UNFINISHED_STR)}},
    {"'abc", {T(LEX_UNFINISHED_STR, "abc", "abc")}},
    {"'ab\\", {T(LEX_UNFINISHED_STR, "ab", "ab")}},
    {"`a\nb${c}`", {T(LEX_TEMPLATE_LITERAL, "a\nb${c}", "a\nb${c}")}},
    {"`abc", {T(LEX_UNFINISHED_TEMPLATE_LITERAL, "abc", "abc")}},
    {"''", {T(LEX_STR, "", "")}},
    {"'" + std::string(40, 'a') + "\\0" + std::string(40, 'b') + "'",
     {T(LEX_STR, std::string(40, 'a') + std::string(1, '\0') + std::string(22, 'b'),
        std::string(40, 'a') + std::string(1, '\0') + std::string(40, 'b'))}},
    // numbers
    {"0x1F 0XaB 0b101 0o17 0B1 017 09", {T(LEX_INT, "0x1F"), T(LEX_INT, "0XaB"), T(LEX_INT, "0b101"),
                                         T(LEX_INT, "0o17"), T(LEX_INT, "0B1"), T(LEX_INT, "017"),
                                         T(LEX_INT, "09")}},
    {"1.5e-3 .5 1. 2E+7 3e4 .5e1", {T(LEX_FLOAT, "1.5e-3"), T(LEX_FLOAT, ".5"), T(LEX_FLOAT, "1."),
                                     T(LEX_FLOAT, "2E+7"), T(LEX_FLOAT, "3e4"), T(LEX_FLOAT, ".5e1")}},
    {"a.b . 5", {T(LEX_ID, "a"), T('.'), T(LEX_ID, "b"), T('.'), T(LEX_INT, "5")}},
    {"1..toString", {T(LEX_FLOAT, "1."), T('.'), T(LEX_ID, "toString")}},
    // identifiers, reserved words, single characters
    {"$a _b c9 iff ifx functions o ofx", {T(LEX_ID, "$a"), T(LEX_ID, "_b"), T(LEX_ID, "c9"),
                                          T(LEX_ID, "iff"), T(LEX_ID, "ifx"), T(LEX_ID, "functions"),
                                          T(LEX_ID, "o"), T(LEX_ID, "ofx")}},
    {"undefined of static", {T(LEX_R_UNDEFINED), T(LEX_R_OF), T(LEX_R_STATIC)}},
    {"{}~#@\\?:", {T('{'), T('}'), T('~'), T('#'), T('@'), T('\\'), T('?'), T(':')}},
    {"\xAC" "a\xA0", {T(LEX_R_VAR), T(LEX_ID, "a"), T(LEX_OROR)}},
    // whitespace and comments
    {"a // c\n b /* x\n */ c\t\r\v\f", {T(LEX_ID, "a"), T(LEX_ID, "b"), T(LEX_ID, "c")}},
    {"a /* unterminated", {T(LEX_ID, "a"), T(LEX_UNFINISHED_COMMENT)}},
    {"a/**/b//", {T(LEX_ID, "a"), T(LEX_ID, "b")}},
    {"", {}},
    {std::string("a\0b", 3), {T(LEX_ID, "a")}},
  };
  for (const StreamCase &c : cases) {
    EXPECT_EQ(lexString(c.src), c.toks) << "source: " << c.src;
  }
}

TEST_F(Lex, EveryOperator) {
  const struct { const char *op; int tk; } ops[] = {
    {"!", '!'}, {"!=", LEX_NEQUAL}, {"!==", LEX_NTYPEEQUAL}, {"+", '+'}, {"+=", LEX_PLUSEQUAL},
    {"++", LEX_PLUSPLUS}, {"-", '-'}, {"-=", LEX_MINUSEQUAL}, {"--", LEX_MINUSMINUS},
    {"&", '&'}, {"&=", LEX_ANDEQUAL}, {"&&", LEX_ANDAND}, {"|", '|'}, {"|=", LEX_OREQUAL},
    {"||", LEX_OROR}, {"%", '%'}, {"%=", LEX_MODEQUAL}, {"*", '*'}, {"*=", LEX_MULEQUAL},
    {"^", '^'}, {"^=", LEX_XOREQUAL}, {"<", '<'}, {"<=", LEX_LEQUAL}, {"<<", LEX_LSHIFT},
    {"<<=", LEX_LSHIFTEQUAL}, {"=", '='}, {"==", LEX_EQUAL}, {"===", LEX_TYPEEQUAL},
    {"=>", LEX_ARROW_FUNCTION}, {">", '>'}, {">=", LEX_GEQUAL}, {">>", LEX_RSHIFT},
    {">>=", LEX_RSHIFTEQUAL}, {">>>", LEX_RSHIFTUNSIGNED}, {">>>=", LEX_RSHIFTUNSIGNEDEQUAL},
    {"/", '/'}, {"/=", LEX_DIVEQUAL},
  };
  for (const auto &o : ops) {
    // No spaces on either side, so the lexer must take the longest operator and stop at b: a>>>=b
    // is three tokens, not a >>> followed by =.
    std::string src = std::string("a") + o.op + "b";
    std::vector<Tok> want = {T(LEX_ID, "a"), T(o.tk), T(LEX_ID, "b")};
    EXPECT_EQ(lexString(src), want) << src;
  }
}

TEST_F(Lex, EveryReservedWord) {
  for (int tk = _LEX_R_LIST_START; tk <= _LEX_R_LIST_END; tk++) {
    // The name of a reserved word's token is also its spelling, so the loop needs no table of
    // words, and a word added within the range is covered at once.
    std::string word = tokName(tk);
    std::vector<Tok> want = {T(tk)};
    EXPECT_EQ(lexString(word), want) << word;
    std::vector<Tok> longer = {T(LEX_ID, word + "x")};
    EXPECT_EQ(lexString(word + "x"), longer) << word;
  }
}

TEST_F(Lex, PositionsAndLines) {
  std::vector<Tok> toks = lexString("  ab  'c'\n+=\n\n  z");
  ASSERT_EQ(toks.size(), 4u);
  // Ends are exclusive and quotes belong to the token: 'c' fills 6 to 8, so it runs from 6 to 9,
  // and the spaces and line breaks between tokens belong to none.
  const size_t starts[] = {2, 6, 10, 16}, ends[] = {4, 9, 12, 17};
  for (size_t i = 0; i < toks.size(); i++) {
    EXPECT_EQ(toks[i].start, starts[i]) << i;
    EXPECT_EQ(toks[i].end, ends[i]) << i;
  }

  JsVar *src = newChained("a\nbb\n\n c");
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  const unsigned lines[] = {1, 2, 4};
  for (unsigned want : lines) {
    EXPECT_EQ(jslGetLineNumber(), want);
    size_t start = jslGetTokenStartIndex();
    jslGetNextToken();
    EXPECT_EQ(lex->tokenLastStart, start) << "tokenLastStart names the token just consumed";
  }
  EXPECT_EQ(lex->tk, LEX_EOF);
  jslGetNextToken();
  EXPECT_EQ(lex->tk, LEX_EOF);
  EXPECT_EQ(jslGetTokenEndIndex(), 8u) << "reading past the end must not run the index on";
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);
}

// The unlocked reading iterator walks block chains, flat strings and text
// spanning many blocks alike; long sources must not disturb lock counts.
TEST_F(Lex, ChainedAndFlatSourcesAgree) {
  std::string src;
  for (int i = 0; i < 200; i++)
    src += "var v" + std::to_string(i) + " = 'str" + std::to_string(i) + "' + /r\\/e/g.x >>>= 0x" +
           std::to_string(i) + "; // c\n";
  JsVar *chained = newChained(src);
  JsVar *flat = newFlat(src);
  std::vector<Tok> a = lexVar(chained), b = lexVar(flat);
  // Each line gives 11 tokens: var, the name, =, the string, +, the regex, a dot, x, >>>=, the hex
  // number and the semicolon. The trailing comment gives none.
  ASSERT_EQ(a.size(), 200u * 11);
  EXPECT_EQ(a, b);
  for (size_t i = 0; i < a.size(); i++) {
    ASSERT_EQ(a[i].start, b[i].start);
    ASSERT_EQ(a[i].end, b[i].end);
  }
  // Cutting the source at the reported positions shows that they are right and not just alike in
  // both forms; the regex's stretch includes its flags.
  EXPECT_EQ(src.substr(a.back().start, a.back().end - a.back().start), ";");
  EXPECT_EQ(src.substr(a[5].start, a[5].end - a[5].start), "/r\\/e/g");
  EXPECT_EQ(a[1], T(LEX_ID, "v0"));
  EXPECT_EQ(a[3], T(LEX_STR, "str0", "str0"));
  EXPECT_EQ(a[5], T(LEX_REGEX, "g", "/r\\/e/g"));
  jsvUnLock2(chained, flat);
}

// Identifiers longer than the token buffer keep the whole name in tokenValue,
// so two of them that share their first 63 characters are different names.
TEST_F(Lex, LongIdentifiersDoNotAlias) {
  // The names are 68 and 67 characters long and differ from the 64th on, so their token texts are
  // equal and tokenValue alone tells them apart.
  std::string prefix(63, 'q');
  std::string a = prefix + "Alpha", b = prefix + "Beta";
  std::vector<Tok> toks = lexString(a + "=" + b);
  ASSERT_EQ(toks.size(), 3u);
  EXPECT_EQ(toks[0].tk, LEX_ID);
  EXPECT_EQ(toks[0].text, prefix) << "the token text keeps only 63 characters";
  EXPECT_EQ(toks[0].value, a);
  EXPECT_EQ(toks[2].value, b);

  JsVar *src = newChained(a + " " + prefix);
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  EXPECT_TRUE(jslIsTokenTruncated());
  JsVar *name = jslGetTokenValueAsVar();
  EXPECT_EQ(text(name), a);
  jsvUnLock(name);
  jslGetNextToken();
  EXPECT_FALSE(jslIsTokenTruncated()) << "exactly 63 characters fit";
  name = jslGetTokenValueAsVar();
  EXPECT_EQ(text(name), prefix);
  jsvUnLock(name);
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);

  // a reserved word's spelling followed by more letters is never reserved
  std::vector<Tok> kw = lexString(std::string("function") + std::string(70, 'x'));
  ASSERT_EQ(kw.size(), 1u);
  EXPECT_EQ(kw[0].tk, LEX_ID);
}

/* ------------------------------------------------------------ token names */

TEST_F(Lex, TokenNames) {
  // Single characters are named in quotes, operators and reserved words by their spelling, and
  // codes without a name as ?[code].
  const struct { int tk; const char *name; } names[] = {
    {LEX_EOF, "EOF"}, {LEX_ID, "ID"}, {LEX_INT, "INT"}, {LEX_FLOAT, "FLOAT"}, {LEX_STR, "STRING"},
    {LEX_UNFINISHED_STR, "UNFINISHED STRING"}, {LEX_TEMPLATE_LITERAL, "TEMPLATE LITERAL"},
    {LEX_UNFINISHED_TEMPLATE_LITERAL, "UNFINISHED TEMPLATE LITERAL"}, {LEX_REGEX, "REGEX"},
    {LEX_UNFINISHED_REGEX, "UNFINISHED REGEX"}, {LEX_UNFINISHED_COMMENT, "UNFINISHED COMMENT"},
    {LEX_EQUAL, "=="}, {LEX_RSHIFTUNSIGNEDEQUAL, ">>>="}, {LEX_OROR, "||"}, {LEX_XOREQUAL, "^="},
    {LEX_ARROW_FUNCTION, "=>"}, {LEX_R_IF, "if"}, {LEX_R_BREAK, "break"},
    {LEX_R_INSTANCEOF, "instanceof"}, {LEX_R_OF, "of"}, {';', "';'"}, {'}', "'}'"},
    {10, "?[10]"}, {199, "?[199]"}, {255, "?[255]"},
  };
  for (const auto &n : names) EXPECT_EQ(tokName(n.tk), n.name) << n.tk;
  for (int tk = LEX_TOKEN_START; tk <= _LEX_R_LIST_END; tk++)
    EXPECT_EQ(tokName(tk).find("?["), std::string::npos) << "code " << tk << " has no name";

  char small[4];
  jslTokenAsString(LEX_R_INSTANCEOF, small, sizeof(small));
  EXPECT_STREQ(small, "ins") << "names are cut to the buffer";

  char buf[16];
  jslFunctionCharAsString(LEX_R_VAR, buf, sizeof(buf));
  EXPECT_STREQ(buf, "var");
  jslFunctionCharAsString('a', buf, sizeof(buf));
  EXPECT_STREQ(buf, "a");
}

TEST_F(Lex, TokenStringAndIDOrReservedWord) {
  const struct { const char *src; const char *desc; bool idOrReserved; } cases[] = {
    {"abc", "ID:abc", true}, {"'hi'", "String:'hi'", false}, {"of", "of", true},
    {"undefined", "undefined", true}, {"static", "static", true}, {"===", "===", false},
    {"1", "INT", false}, {";", "';'", false}, {"", "EOF", false},
  };
  for (const auto &c : cases) {
    JsVar *src = newChained(c.src);
    JsLex l;
    JsLex *old = jslSetLex(&l);
    jslInit(src);
    char buf[30];
    jslGetTokenString(buf, sizeof(buf));
    EXPECT_STREQ(buf, c.desc) << c.src;
    EXPECT_EQ(jslIsIDOrReservedWord(), c.idOrReserved) << c.src;
    jslKill();
    jslSetLex(old);
    jsvUnLock(src);
  }
}

// The arguments are neighbouring bytes of stored code, not whole tokens. Two letters side by side
// are part of one word and need no space, but a reserved word is a single byte and would run into
// a letter, digit, _ or $ beside it: return and a would read returna.
TEST_F(Lex, NeedSpaceBetween) {
  const struct { unsigned char a, b; bool space; } cases[] = {
    {LEX_R_RETURN, 'a', true}, {'a', LEX_R_IN, true}, {LEX_R_ELSE, LEX_R_IF, true},
    {LEX_R_RETURN, '1', true}, {LEX_R_RETURN, '_', true}, {LEX_R_RETURN, '$', true},
    {'a', 'b', false}, {LEX_R_RETURN, '(', false}, {LEX_EQUAL, 'a', false},
    {'a', LEX_ARROW_FUNCTION, false}, {'"', LEX_R_IN, false},
  };
  for (const auto &c : cases) EXPECT_EQ(jslNeedSpaceBetween(c.a, c.b), c.space) << (int)c.a << "," << (int)c.b;
}

/* ------------------------------------------------- saved positions, seek */

TEST_F(Lex, SeekAndSavedPositions) {
  JsVar *src = newChained("for (i=0;i<3;i++) { x = /y/g; }");
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  while (lex->tk != '{') jslGetNextToken();
  // Steps past the brace first, so that the clone marks the x at index 20, the first token of the
  // body.
  jslGetNextToken();
  JslCharPos body;
  jslCharPosClone(&body, &lex->tokenStart);
  EXPECT_EQ(jslCharPosGetIndex(&body), 20u);
  std::vector<Tok> first;
  while (lex->tk != '}') {
    first.push_back(currentTok());
    jslGetNextToken();
  }
  // Going back to the same saved position several times, as a loop does with its body, must not
  // use it up; the clone stays good until it is freed.
  for (int pass = 0; pass < 3; pass++) {
    jslSeekToP(&body);
    EXPECT_EQ(lex->tokenLastStart, 20u);
    std::vector<Tok> again;
    while (lex->tk != '}') {
      again.push_back(currentTok());
      jslGetNextToken();
    }
    EXPECT_EQ(again, first);
  }
  // a '/' where a seek lands starts an expression
  jslSeekTo(24);
  EXPECT_EQ(lex->tk, LEX_REGEX);
  jslReset();
  EXPECT_EQ(lex->tk, LEX_R_FOR);
  JslCharPos at;
  jslCharPosNew(&at, src, 5);
  EXPECT_EQ(at.currCh, 'i');
  jslSeekToP(&at);
  EXPECT_EQ(currentTok(), T(LEX_ID, "i"));
  jslCharPosFree(&at);
  jslCharPosFree(&body);
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);
}

// Nested lexers (one per evaluation) each keep their own state
TEST_F(Lex, NestedLexersRestore) {
  JsVar *outerSrc = newChained("a b");
  JsVar *innerSrc = newChained("'x' 1");
  JsLex outer, inner;
  JsLex *old = jslSetLex(&outer);
  jslInit(outerSrc);
  EXPECT_EQ(jslSetLex(&inner), &outer);
  jslInit(innerSrc);
  EXPECT_EQ(currentTok(), T(LEX_STR, "x", "x"));
  // jslKill acts on the current lexer, so the inner one has to be killed before the outer is made
  // current again.
  jslKill();
  EXPECT_EQ(jslSetLex(&outer), &inner);
  EXPECT_EQ(currentTok(), T(LEX_ID, "a"));
  jslGetNextToken();
  EXPECT_EQ(currentTok(), T(LEX_ID, "b"));
  jslKill();
  EXPECT_EQ(jslSetLex(old), &outer);
  jsvUnLock2(outerSrc, innerSrc);
}

/* A call's lexer record keeps the tape of the body it read last, without a
 * use, for the next call of that body: reading another body, or a body
 * that took the blocks of a freed one, must give that body's own tokens. */
std::vector<Tok> lexCall(JsLex *l, JsVar *src) {
  std::vector<Tok> toks;
  JsLex *old = jslSetLex(l);
  // jslInitCall and jslKillCall take the place of jslInit and jslKill: they leave the tape in `l`
  // between calls, so the caller must pass the same record again to profit from it.
  jslInitCall(src);
  while (lex->tk != LEX_EOF && toks.size() < 100) {
    toks.push_back(currentTok());
    jslGetNextToken();
  }
  jslKillCall();
  jslSetLex(old);
  return toks;
}

TEST_F(Lex, CallLexerKeepsOnlyItsBodysTape) {
  JsLex l;
  // The record carries its tape from one call to the next, so a new one must start with none.
  l.tape = 0;
  JsVar *first = newChained("alpha + 'one'");
  JsVar *other = newChained("x.y(2)");
  // first reading records the body, the second makes its tape, the rest reuse it
  for (int pass = 0; pass < 4; pass++) {
    EXPECT_EQ(lexCall(&l, first), lexString("alpha + 'one'")) << "pass " << pass;
    EXPECT_EQ(lexCall(&l, other), lexString("x.y(2)")) << "pass " << pass;
  }
  EXPECT_EQ(lexCall(&l, first), lexString("alpha + 'one'"));
  EXPECT_EQ(lexCall(&l, first), lexString("alpha + 'one'"));
  ASSERT_NE(l.tape, nullptr);
  EXPECT_EQ(l.sourceVar, first);
  EXPECT_EQ(l.tape->users, 1u) << "between calls only the table holds the tape";

  JsVar *firstAddress = first;
  // Dropping the last lock frees the body while `l` still remembers its address. The new body
  // lands at that same address, so a tape chosen by address alone would give the tokens of alpha +
  // 'one'.
  jsvUnLock(first);
  JsVar *next = newChained("beta - 2;");
  ASSERT_EQ(next, firstAddress) << "the freed body's block is the first handed out again";
  EXPECT_EQ(lexCall(&l, next), lexString("beta - 2;"));
  EXPECT_EQ(lexCall(&l, next), lexString("beta - 2;"));
  EXPECT_EQ(lexCall(&l, next), lexString("beta - 2;"));
  jsvUnLock2(next, other);
}

/* ------------------------------------------------------------ jslMatch */

TEST_F(Lex, MatchReportsAndMovesOn) {
  JsVar *src = newChained("a ; foo");
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  EXPECT_TRUE(jslMatch(LEX_ID));
  // The current token is ';' at index 2. The mismatch raises an error naming both tokens, yet the
  // lexer moves on to foo.
  EXPECT_FALSE(jslMatch(')'));
  EXPECT_EQ(currentTok(), T(LEX_ID, "foo")) << "a failed match still consumes the token";
  EXPECT_EQ(lex->tokenLastStart, 2u);
  EXPECT_TRUE(jspHasError());
  EXPECT_EQ(takeExceptionMessage(), "Got ';' expected ')'");
  EXPECT_FALSE(jslMatch(LEX_EOF));
  EXPECT_EQ(takeExceptionMessage(), "Got ID:foo expected EOF");
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);

  src = newChained("'unterminated");
  old = jslSetLex(&l);
  jslInit(src);
  EXPECT_FALSE(jslMatch(LEX_EOF));
  EXPECT_EQ(takeExceptionMessage(), "Got UNFINISHED STRING expected EOF");
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);
}

/* ------------------------------------------------------- stored bodies */

TEST_F(Lex, NewStringFromLexer) {
  const char *sources[] = {"{ short body }", "{ a much longer body that will not fit in two blocks; x++ }"};
  for (const char *s : sources) {
    JsVar *src = newChained(s);
    JsLex l;
    JsLex *old = jslSetLex(&l);
    jslInit(src);
    jslGetNextToken();
    JslCharPos start;
    jslCharPosClone(&start, &lex->tokenStart);
    // The end is an index in the source, not a length: it leaves out the closing space and brace.
    // For the first source it is 12, so the body is characters 2 to 11, ten in all.
    size_t end = strlen(s) - 2;
    JsVar *body = jslNewStringFromLexer(&start, end);
    EXPECT_EQ(text(body), std::string(s + 2, end - 2));
    // Bodies over 36 characters are stored flat: the first has 10 and stays chained, the second
    // has 55.
    EXPECT_EQ(jsvIsFlatString(body), end - 2 > 36) << s;
    jsvUnLock(body);
    jslCharPosFree(&start);
    jslKill();
    jslSetLex(old);
    jsvUnLock(src);
  }
}

TEST_F(Lex, TokenisedBytes) {
  std::string out;
  ASSERT_TRUE(tokenise("var a=1; // comment", &out));
  // var shrinks to the byte 0xAC, and the space after it goes because a byte token cannot run into
  // the name.
  EXPECT_EQ(out, std::string("\xAC" "a=1;"));
  ASSERT_TRUE(tokenise("if (a >= 1) return 'x y'; else b += `t ${c}`", &out));
  EXPECT_EQ(out, "\xA3(a\x91" "1)\xAB'x y';\xA4" "b\x96`t ${c}`");
  // tokens that would merge when written side by side keep a separator
  const struct { const char *src, *bytes; } kept[] = {
    {"a - -b", "a- -b"}, {"a + +b", "a+ +b"}, {"a- --b", "a-\x99" "b"}, {"a / /r/", "a/ /r/"},
    {"1 .toString()", "1 .toString()"}, {"x = y\nz = 1", "x=y\nz=1"}, {"a = ! =b", "a=! =b"},
    {"x=/r/ in y", "x=/r/\xB9y"}, {"a < <b", "a< <b"}, {"a = =>b", "a=\xA2" "b"},
  };
  for (const auto &k : kept) {
    // A separator is kept where two tokens could join: a- -b needs it or it would read as --, but
    // in a- --b the -- is already one byte. A line break between two words stays as the separator,
    // where a space would be refused.
    ASSERT_TRUE(tokenise(k.src, &out)) << k.src;
    EXPECT_EQ(out, k.bytes) << k.src;
  }
  // a stretch the lexer cannot get through (a NUL byte ends lexing) is kept as written
  std::string withNul("a = 1;\0 b c", 11);
  ASSERT_TRUE(tokenise(withNul, &out));
  EXPECT_EQ(out, withNul);
}

TEST_F(Lex, TokenisedRejectsAdjacentWords) {
  const char *bad[] = {"a b", "1 2", "x 0x1", "return a b"};
  for (const char *s : bad) {
    std::string out;
    EXPECT_FALSE(tokenise(s, &out)) << s;
    // Taken for each source, or the pending error would stand in the way of the next one's.
    EXPECT_EQ(takeExceptionMessage(), "ID/number following ID/number isn't valid JS") << s;
  }
}

// The tokenised form must re-lex to exactly the tokens of the source
TEST_F(Lex, TokenisedRoundTrip) {
  std::string big;
  for (int i = 0; i < 30; i++) big += "function f" + std::to_string(i) + "(a,b){ return a instanceof b ? a>>>1 : /x\\/[/]y/g.exec(`q${a}`) }\n";
  const std::string sources[] = {
    "a - -b; a + +b; a - - -b; a+++b; a---b; x = - --y",
    "x = /re\\/x/g.test(s) / 2 / z; y = a / /b/.source.length",
    "1 .toString(); 1.5.toFixed(1); x = .5 + 1e5 + 0x1e + 1e-5 - 1.e3",
    "let s = 'a\\'b' + \"c\\\"d\" + `e\nf${g}`; // trailing comment",
    "a = b\nc = d\n/* multi\nline */ e = f",
    "if (x) { y = x >= 1 && x <= 2 || !x } else while (x !== y) x >>= 1",
    "class A extends B { static m() { return super.m() } }",
    "for (var k in o) for (var v of a) { try { throw new Error(k) } catch (e) {} finally {} }",
    "x = a < !b; y = a<-b; z = a=>b; q = a== =b",
    "x = o.default + {of: 1, static: 2}.of + o.undefined",
    big,
  };
  for (const std::string &s : sources) {
    std::string bytes;
    ASSERT_TRUE(tokenise(s, &bytes)) << s;
    EXPECT_LT(bytes.size(), s.size());
    std::vector<Tok> plain = lexString(s), again = lexString(bytes);
    // The comparison leaves out positions, which differ because the bytes are fewer.
    EXPECT_EQ(again, plain) << s;
    // and tokenising the tokenised form changes nothing
    std::string twice;
    ASSERT_TRUE(tokenise(bytes, &twice));
    EXPECT_EQ(twice, bytes);
  }
}

TEST_F(Lex, TokenisedStretchStopsAtEnd) {
  // only the tokens that start before the end index are stored
  JsVar *src = newChained("{ return a+b; } rest");
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  jslGetNextToken();
  JslCharPos start;
  jslCharPosClone(&start, &lex->tokenStart);
  // The end index is 13: the semicolon starts at 12 and is stored, the brace at 14 is not.
  JsVar *body = jslNewTokenisedStringFromLexer(&start, 13);
  EXPECT_EQ(text(body), "\xAB" "a+b;");
  EXPECT_EQ(currentTok(), T(LEX_R_RETURN)) << "the caller's lexer is untouched";
  jsvUnLock(body);
  jslCharPosFree(&start);
  jslKill();
  jslSetLex(old);
  jsvUnLock(src);
}

/* ------------------------------------------------------- error markers */

std::string marker(JsVar *src, size_t pos, const char *prefix, uint16_t lineOffset = 0,
                   std::string *position = 0) {
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  lex->lineNumberOffset = lineOffset;
  std::string out;
  jslPrintTokenLineMarker(appendToString, &out, pos, prefix);
  if (position) jslPrintPosition(appendToString, position, pos);
  jslKill();
  jslSetLex(old);
  return out;
}

TEST_F(Lex, PositionAndLineMarker) {
  JsVar *src = newChained("a = 1;\nfoo(bar);\nlast");
  std::string pos;
  // Index 11 is the b of bar: the second line starts at 7, so it is column 5 and has four spaces
  // before the caret.
  EXPECT_EQ(marker(src, 11, 0, 0, &pos), "foo(bar);\n    ^\n");
  EXPECT_EQ(pos, "line 2 col 5\n");
  pos.clear();
  EXPECT_EQ(marker(src, 11, ">> ", 10, &pos), ">> foo(bar);\n       ^\n");
  EXPECT_EQ(pos, "line 11 col 5\n");
  EXPECT_EQ(marker(src, 0, 0), "a = 1;\n^\n");
  EXPECT_EQ(marker(src, 20, 0), "last\n   ^\n");
  jsvUnLock(src);

  // a token at column 50 of a 100-character line
  std::string line;
  for (int i = 0; i < 100; i++) line += (char)('a' + i % 26);
  src = newChained(line);
  std::string m = marker(src, 49, 0);
  // A long line is cut to a window of 60 characters, here 22 to 81, with dots at both ends. The
  // caret comes after three dots and 27 characters, which is 30 columns.
  std::string want = "..." + line.substr(22, 60) + "...\n" + std::string(30, ' ') + "^\n";
  EXPECT_EQ(m, want);
  size_t caretColumn = m.find('^') - (m.find('\n') + 1);
  EXPECT_EQ(m[caretColumn], line[49]) << "caret under the token";
  jsvUnLock(src);

  // tokenised code is shown with its token names and spacing
  src = newChained("\xA3(a)\xAB" "b\xA4\xAB" "c");
  // The position counts stored bytes, the caret counts shown characters: byte 5 is b, which comes
  // after if(a)return and a space, 12 characters.
  EXPECT_EQ(marker(src, 5, 0), "if(a)return b else return c\n" + std::string(12, ' ') + "^\n");
  EXPECT_EQ(marker(src, 4, 0), "if(a)return b else return c\n" + std::string(5, ' ') + "^\n");
  jsvUnLock(src);
}

}  // namespace
