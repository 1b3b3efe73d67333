// Lexer throughput: MB/s of source turned into tokens, for ~1 MB of generated
// JavaScript held as a flat string and as a chained string, then for its
// tokenised form (reserved words and operators as single bytes), and the rate
// at which the tokenised form is produced.
//
//   lex_bench [megabytes] [repeats]
//
// Throughput is reported against the plain source size in every row, so the
// rows compare the time to get through the same program.
#include "jslex.h"
#include "jsparse.h"
#include "jsvar.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

static std::string generateSource(size_t bytes) {
  static const char *const lines[] = {
    "function f%d(a, b) { return a instanceof b ? a >>> 1 : b; }\n",
    "var x%d = \"some string \\n with escapes\" + 'another one' + `tmpl ${a}`;\n",
    "for (let i = 0; i < 100; i++) { total += i * 2.5e-3 / 0x1F; }\n",
    "if (value%d !== undefined && value >= 10) { obj.member.call(this, /re\\/x/g); }\n",
    "// a comment line that the lexer has to skip over %d\n",
    "/* block comment %d */ while (a <= b) { a <<= 1; b -= a--; }\n",
  };
  std::string src;
  char line[160];
  for (int i = 0; src.size() < bytes; i++) {
    snprintf(line, sizeof(line), lines[i % 6], i);
    src += line;
  }
  return src;
}

static JsVar *newChained(const std::string &s) {
  JsVar *v = jsvNewFromEmptyString();
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, 0);
  for (char c : s) jsvStringIteratorAppend(&it, c);
  jsvStringIteratorFree(&it);
  return v;
}

static JsVar *newFlat(const std::string &s) {
  JsVar *v = jsvNewFlatStringOfLength((unsigned int)s.size());
  if (v) memcpy(jsvGetFlatStringPointer(v), s.data(), s.size());
  return v;
}

static size_t lexAll(JsVar *src) {
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  size_t tokens = 0;
  while (lex->tk != LEX_EOF) {
    tokens++;
    jslGetNextToken();
  }
  jslKill();
  jslSetLex(old);
  return tokens;
}

static JsVar *tokenise(JsVar *src, size_t length) {
  JsLex l;
  JsLex *old = jslSetLex(&l);
  jslInit(src);
  JslCharPos start;
  jslCharPosClone(&start, &lex->tokenStart);
  JsVar *t = jslNewTokenisedStringFromLexer(&start, length);
  jslCharPosFree(&start);
  jslKill();
  jslSetLex(old);
  return t;
}

static double secondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

static void row(const char *what, size_t sourceBytes, int repeats, double seconds, size_t tokens) {
  printf("%-28s %8.1f MB/s  %10zu tokens\n", what, sourceBytes * (double)repeats / seconds / 1e6, tokens);
}

int main(int argc, char **argv) {
  double megabytes = argc > 1 ? atof(argv[1]) : 1.0;
  int repeats = argc > 2 ? atoi(argv[2]) : 10;
  if (megabytes <= 0 || repeats <= 0) {
    fprintf(stderr, "usage: %s [megabytes] [repeats]\n", argv[0]);
    return 1;
  }
  jsvInit(0);
  // room for the flat copy, the chained copy (~20 bytes a block) and the tokenised form
  jsvSetMemoryTotal((unsigned int)(megabytes * 1e6 / 8) + 65536);
  jspInit();
  std::string text = generateSource((size_t)(megabytes * 1e6));
  JsVar *flat = newFlat(text);
  JsVar *chained = newChained(text);
  if (!flat || !chained) {
    fprintf(stderr, "out of pool memory for the source\n");
    return 1;
  }
  printf("source: %zu bytes, %d repeats\n", text.size(), repeats);

  const struct { const char *name; JsVar *src; } plain[] = {{"plain, flat string", flat},
                                                           {"plain, chained string", chained}};
  size_t tokens = 0;
  for (const auto &p : plain) {
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; r++) tokens = lexAll(p.src);
    row(p.name, text.size(), repeats, secondsSince(t0), tokens);
  }

  auto t0 = std::chrono::steady_clock::now();
  JsVar *tokenised = 0;
  for (int r = 0; r < repeats; r++) {
    jsvUnLock(tokenised);
    tokenised = tokenise(flat, text.size());
  }
  double tokeniseSeconds = secondsSince(t0);
  if (!tokenised) {
    fprintf(stderr, "tokenising failed\n");
    return 1;
  }
  row("producing tokenised form", text.size(), repeats, tokeniseSeconds, tokens);

  t0 = std::chrono::steady_clock::now();
  size_t tokenisedTokens = 0;
  for (int r = 0; r < repeats; r++) tokenisedTokens = lexAll(tokenised);
  row("tokenised", text.size(), repeats, secondsSince(t0), tokenisedTokens);
  printf("tokenised size: %zu bytes (%.0f%% of source)\n", jsvGetStringLength(tokenised),
         100.0 * jsvGetStringLength(tokenised) / text.size());
  if (tokenisedTokens != tokens) {
    fprintf(stderr, "tokenised form lexes to %zu tokens, source to %zu\n", tokenisedTokens, tokens);
    return 1;
  }

  jsvUnLock3(tokenised, flat, chained);
  jspKill();
  jsvKill();
  return 0;
}
