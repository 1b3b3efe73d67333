/*
 * RegExp objects and the backtracking matcher.
 *
 * The matcher reads the pattern text directly (no compilation) and the
 * subject as one run of bytes. Only the greedy quantifiers branch; every
 * other step advances in a loop, so recursion depth grows with the number of
 * quantifiers, not with the subject. Groups never affect whether the rest of
 * a pattern matches (there are no back-references), so once matching has
 * done a fair amount of work it remembers which (pattern position, subject
 * position) pairs failed and never retries them: a failing search stays
 * polynomial in the pattern and subject lengths.
 *
 * Invariants: a RegExp object holds "source" (string), "flags" (string, only
 * when given) and "lastIndex" (integer). Matching allocates pool memory only
 * for a successful match's result.
 */
#include "jswrap_regexp.h"

#include <vector>

#include "jsparse.h"
#include "jswrap_string.h"
#include "jswrapper.h"

/* Native stack the matcher keeps in reserve; below it a match just fails. */
#define REGEXP_MIN_FREE_STACK 4096
/* Steps taken before failed states start being remembered. */
#define REGEXP_MEMO_AFTER_STEPS 2000
/* Largest failure table (bits) the matcher will allocate. */
#define REGEXP_MEMO_MAX_BITS ((size_t)1 << 27)

typedef struct {
  const char *pat;
  size_t patLen;
  const char *sub;
  size_t subLen;
  bool ignoreCase;
  bool stopped;           /* error, interruption or low stack: give up */
  size_t steps;
  std::vector<uint8_t> failed; /* bit P * (subLen + 1) + S: the pattern from P fails at S */
  bool memoRefused;
} RegExpMatcher;

/* The state of one attempt; passed by value so backtracking needs no undo. */
typedef struct {
  size_t startIndex;
  int groups;
  size_t groupStart[REGEXP_MAX_GROUPS];
  size_t groupEnd[REGEXP_MAX_GROUPS];
} matchInfo;

static inline int regexpFold(int ch, bool ignoreCase) {
  return (ignoreCase && ch >= 'A' && ch <= 'Z') ? ch + 'a' - 'A' : ch;
}

static bool regexpIsWordChar(int ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

/* One character of the pattern at P that is not a set: either a plain code
 * (*code >= 0) or a class escape (*klass is its letter). Returns its length. */
static size_t regexpReadChar(const RegExpMatcher *m, size_t P, int *code, char *klass) {
  *klass = 0;
  unsigned char c = (unsigned char)m->pat[P];
  if (c != '\\' || P + 1 >= m->patLen) {
    *code = c;
    return 1;
  }
  unsigned char e = (unsigned char)m->pat[P + 1];
  switch (e) {
  case 'd': case 'D': case 's': case 'S': case 'w': case 'W':
    *klass = (char)e;
    *code = -1;
    return 2;
  case 'f': *code = '\f'; return 2;
  case 'n': *code = '\n'; return 2;
  case 'r': *code = '\r'; return 2;
  case 't': *code = '\t'; return 2;
  case 'v': *code = '\v'; return 2;
  case '0': *code = 0; return 2;
  case 'x':
    if (P + 3 < m->patLen && isHexadecimal(m->pat[P + 2]) && isHexadecimal(m->pat[P + 3])) {
      *code = hexToInt(m->pat[P + 2]) * 16 + hexToInt(m->pat[P + 3]);
      return 4;
    }
    *code = 'x';
    return 2;
  default:
    *code = e;
    return 2;
  }
}

static bool regexpClassMatches(char klass, int ch) {
  switch (klass) {
  case 'd': return ch >= '0' && ch <= '9';
  case 'D': return !(ch >= '0' && ch <= '9');
  case 's': return (ch >= 9 && ch <= 13) || ch == ' ';
  case 'S': return !((ch >= 9 && ch <= 13) || ch == ' ');
  case 'w': return regexpIsWordChar(ch);
  case 'W': return !regexpIsWordChar(ch);
  default: return false;
  }
}

static bool regexpLowStack(RegExpMatcher *m) {
  if (jsuGetFreeStack() < REGEXP_MIN_FREE_STACK || jspIsInterrupted()) m->stopped = true;
  return m->stopped;
}

/* A set starting with '[' at P, matched against ch (-1: no character).
 * *len receives the set's length including both brackets. */
static bool matchset(RegExpMatcher *m, size_t P, int ch, size_t *len) {
  if (regexpLowStack(m)) return false;
  size_t i = P + 1;
  bool invert = i < m->patLen && m->pat[i] == '^';
  if (invert) i++;
  bool matched = false;
  int fch = regexpFold(ch, m->ignoreCase);
  while (i < m->patLen && m->pat[i] != ']') {
    if (m->pat[i] == '[') {
      size_t inner;
      if (matchset(m, i, ch, &inner)) matched = true;
      if (m->stopped) return false;
      i += inner;
      continue;
    }
    int lo;
    char klass;
    i += regexpReadChar(m, i, &lo, &klass);
    bool isRange = !klass && i + 1 < m->patLen && m->pat[i] == '-' && m->pat[i + 1] != ']';
    if (isRange) {
      int hi;
      char hiKlass;
      i += 1 + regexpReadChar(m, i + 1, &hi, &hiKlass);
      if (!hiKlass && ch >= 0 && fch >= regexpFold(lo, m->ignoreCase) && fch <= regexpFold(hi, m->ignoreCase))
        matched = true;
    } else if (ch >= 0) {
      if (klass ? regexpClassMatches(klass, ch) : regexpFold(lo, m->ignoreCase) == fch) matched = true;
    }
  }
  if (i >= m->patLen) {
    jsExceptionHere(JSET_ERROR, "Unfinished character set in RegEx");
    m->stopped = true;
    return false;
  }
  *len = i + 1 - P;
  return ch >= 0 && matched != invert;
}

/* One pattern atom at P against ch; *len receives the atom's length. */
static bool matchcharacter(RegExpMatcher *m, size_t P, int ch, size_t *len) {
  char c = m->pat[P];
  if (c == '[') return matchset(m, P, ch, len);
  if (c == '.') {
    *len = 1;
    return ch >= 0;
  }
  int code;
  char klass;
  *len = regexpReadChar(m, P, &code, &klass);
  if (ch < 0) return false;
  if (klass) return regexpClassMatches(klass, ch);
  return regexpFold(code, m->ignoreCase) == regexpFold(ch, m->ignoreCase);
}

static bool regexpKnownFailure(RegExpMatcher *m, size_t P, size_t S) {
  if (m->failed.empty()) return false;
  size_t bit = P * (m->subLen + 1) + S;
  return (m->failed[bit >> 3] >> (bit & 7)) & 1;
}

static void regexpRememberFailure(RegExpMatcher *m, size_t P, size_t S) {
  if (m->failed.empty()) {
    if (m->memoRefused || m->steps < REGEXP_MEMO_AFTER_STEPS) return;
    size_t bits = (m->patLen + 1) * (m->subLen + 1);
    if (bits > REGEXP_MEMO_MAX_BITS) {
      m->memoRefused = true;
      return;
    }
    m->failed.assign((bits + 7) / 8, 0);
  }
  size_t bit = P * (m->subLen + 1) + S;
  m->failed[bit >> 3] |= (uint8_t)(1 << (bit & 7));
}

/* The literal a pattern position requires, when it is a plain character not
 * followed by a quantifier (a cheap test before trying that position). */
static int regexpRequiredLiteral(const RegExpMatcher *m, size_t P) {
  if (P >= m->patLen) return -1;
  char c = m->pat[P];
  if (c == '\\' || c == '[' || c == '(' || c == ')' || c == '.' || c == '$') return -1;
  if (P + 1 < m->patLen && (m->pat[P + 1] == '*' || m->pat[P + 1] == '+')) return -1;
  return regexpFold((unsigned char)c, m->ignoreCase);
}

static bool matchhere(RegExpMatcher *m, size_t P, size_t S, matchInfo st, JsRegExpMatch *out);

/* An atom at P followed by '*' or '+' at Q: the most repetitions after
 * which the rest of the pattern matches. The positions the rest is tried at
 * form a run that shrinks by one from one subject position to the next
 * within the same stretch of matching characters, so a failure already
 * known at a neighbouring position settles this one at once. */
static bool matchrepeat(RegExpMatcher *m, size_t P, size_t Q, size_t S, const matchInfo *st, JsRegExpMatch *out) {
  size_t alen;
  if (regexpKnownFailure(m, P, S)) return false;
  if (S > 0 && regexpKnownFailure(m, P, S - 1) && matchcharacter(m, P, (unsigned char)m->sub[S - 1], &alen)) {
    regexpRememberFailure(m, P, S);
    return false;
  }
  size_t minReps = m->pat[Q] == '+' ? 1 : 0;
  size_t most;
  bool first = S < m->subLen && matchcharacter(m, P, (unsigned char)m->sub[S], &alen);
  if (m->stopped) return false;
  if (first && regexpKnownFailure(m, P, S + 1)) {
    most = minReps;
  } else {
    most = first ? 1 : 0;
    while (S + most < m->subLen && matchcharacter(m, P, (unsigned char)m->sub[S + most], &alen)) most++;
    m->steps += most;
    if (m->stopped) return false;
    if (most < minReps) {
      regexpRememberFailure(m, P, S);
      return false;
    }
  }
  size_t rest = Q + 1;
  int literal = regexpRequiredLiteral(m, rest);
  size_t fewest = minReps;
  for (size_t n = most + 1; n-- > fewest;) {
    size_t at = S + n;
    if (literal >= 0 && (at >= m->subLen || regexpFold((unsigned char)m->sub[at], m->ignoreCase) != literal))
      continue;
    if (matchhere(m, rest, at, *st, out)) return true;
    if (m->stopped) return false;
  }
  regexpRememberFailure(m, P, S);
  return false;
}

/* The end of the pattern: the match runs from where the attempt began to S. */
static bool matchfound(size_t S, const matchInfo *st, JsRegExpMatch *out) {
  out->index = st->startIndex;
  out->end = S;
  out->groups = st->groups;
  for (int g = 0; g < st->groups; g++) {
    out->groupStart[g] = st->groupStart[g];
    out->groupEnd[g] = st->groupEnd[g] < st->groupStart[g] ? st->groupStart[g] : st->groupEnd[g];
  }
  return true;
}

static bool matchhereSteps(RegExpMatcher *m, size_t P, size_t S, matchInfo st, JsRegExpMatch *out) {
  for (;;) {
    if (P >= m->patLen) return matchfound(S, &st, out);
    char c = m->pat[P];
    if (c == '(') {
      if (st.groups < REGEXP_MAX_GROUPS) {
        st.groupStart[st.groups] = st.groupEnd[st.groups] = S;
        st.groups++;
      }
      P++;
      continue;
    }
    if (c == ')') {
      if (st.groups > 0) st.groupEnd[st.groups - 1] = S;
      P++;
      continue;
    }
    if (c == '$' && P + 1 == m->patLen) {
      if (S != m->subLen) return false;
      P++;
      continue;
    }
    int ch = S < m->subLen ? (unsigned char)m->sub[S] : -1;
    size_t alen;
    bool atomMatches = matchcharacter(m, P, ch, &alen);
    if (m->stopped) return false;
    size_t Q = P + alen;
    if (Q < m->patLen && (m->pat[Q] == '*' || m->pat[Q] == '+')) return matchrepeat(m, P, Q, S, &st, out);
    if (!atomMatches) return false;
    S++;
    P = Q;
  }
}

static bool matchhere(RegExpMatcher *m, size_t P, size_t S, matchInfo st, JsRegExpMatch *out) {
  if (regexpLowStack(m)) return false;
  if (regexpKnownFailure(m, P, S)) return false;
  m->steps++;
  bool found = matchhereSteps(m, P, S, st, out);
  if (!found && !m->stopped) regexpRememberFailure(m, P, S);
  return found;
}

/* Tries the pattern at start and then at each following position. */
static bool match(const std::string &pattern, bool ignoreCase, const char *subject, size_t subjectLength, size_t start,
                  JsRegExpMatch *found) {
  RegExpMatcher m;
  m.pat = pattern.data();
  m.patLen = pattern.size();
  m.sub = subject;
  m.subLen = subjectLength;
  m.ignoreCase = ignoreCase;
  m.stopped = false;
  m.steps = 0;
  m.memoRefused = false;
  matchInfo st;
  st.groups = 0;
  if (m.patLen && m.pat[0] == '^') {
    /* anchored to the start of the subject, not to where a global search
     * goes on from, so "^" never matches again further along */
    if (start != 0) return false;
    st.startIndex = 0;
    return matchhere(&m, 1, 0, st, found);
  }
  int literal = regexpRequiredLiteral(&m, 0);
  for (size_t s = start; s <= subjectLength && !m.stopped; s++) {
    if (literal >= 0 && (s >= subjectLength || regexpFold((unsigned char)subject[s], ignoreCase) != literal)) continue;
    st.startIndex = s;
    st.groups = 0;
    if (matchhere(&m, 0, s, st, found)) return true;
  }
  return false;
}

bool jswrap_regexp_matchBytes(const std::string &pattern, bool ignoreCase, const char *subject, size_t subjectLength,
                              size_t start, JsRegExpMatch *found) {
  return start <= subjectLength && match(pattern, ignoreCase, subject, subjectLength, start, found);
}

/* ------------------------------------------------------------ the objects */

bool jswrap_regexp_isRegExp(JsVar *v) {
  if (!jsvIsObject(v)) return false;
  JsVar *proto = jsvObjectGetChild(v, "__proto__", 0);
  JsVar *constructor = jsvIsObject(proto) ? jsvObjectGetChild(proto, "constructor", 0) : 0;
  bool isRegExp = jsvIsNativeFunction(constructor) &&
                  constructor->varData.native.ptr == jsnGetIdFromFunction((JsnFunction)jswrap_regexp_constructor);
  jsvUnLock2(proto, constructor);
  return isRegExp;
}

bool jswrap_regexp_hasFlag(JsVar *regexp, char flag) {
  JsVar *flags = jsvObjectGetChild(regexp, "flags", 0);
  bool has = jsvIsString(flags) && jsvGetStringIndexOf(flags, flag) >= 0;
  jsvUnLock(flags);
  return has;
}

bool jswrap_regexp_getPattern(JsVar *regexp, std::string &pattern, bool *ignoreCase) {
  JsVar *source = jsvObjectGetChild(regexp, "source", 0);
  if (!jsvIsString(source)) {
    jsvUnLock(source);
    return false;
  }
  JsStringBytes bytes(source);
  pattern.assign(bytes.data() ? bytes.data() : "", bytes.length());
  jsvUnLock(source);
  *ignoreCase = jswrap_regexp_hasFlag(regexp, 'i');
  return true;
}

JsVar *jswrap_regexp_newMatchArray(JsVar *subjectVar, const char *subject, const JsRegExpMatch *match) {
  JsVar *arr = jsvNewEmptyArray();
  if (!arr) return 0;
  jsvArrayPushAndUnLock(arr, jsvNewStringOfLength((unsigned int)(match->end - match->index), subject + match->index));
  for (int g = 0; g < match->groups; g++) {
    size_t from = match->groupStart[g];
    jsvArrayPushAndUnLock(arr, jsvNewStringOfLength((unsigned int)(match->groupEnd[g] - from), subject + from));
  }
  jsvObjectSetChildAndUnLock(arr, "index", jsvNewFromInteger((JsVarInt)match->index));
  jsvObjectSetChild(arr, "input", subjectVar);
  return arr;
}

//@jsw constructor RegExp RegExp jsvar,jsvar -> jsvar
JsVar *jswrap_regexp_constructor(JsVar *str, JsVar *flags) {
  if (!jsvIsString(str)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting String as first argument, got %t", str);
    return 0;
  }
  if (!jsvIsUndefined(flags) && !jsvIsString(flags)) {
    jsExceptionHere(JSET_TYPEERROR, "Expecting String as second argument, got %t", flags);
    return 0;
  }
  JsVar *r = jspNewObject(0, "RegExp");
  if (!r) return 0;
  jsvObjectSetChild(r, "source", str);
  if (flags) jsvObjectSetChild(r, "flags", flags);
  jsvObjectSetChildAndUnLock(r, "lastIndex", jsvNewFromInteger(0));
  return r;
}

/* Runs the regexp on str from "lastIndex", updating it as exec does. */
static bool regexpExecute(JsVar *parent, const JsStringBytes &subject, JsRegExpMatch *match, bool *haveSource) {
  std::string pattern;
  bool ignoreCase;
  *haveSource = jswrap_regexp_getPattern(parent, pattern, &ignoreCase);
  if (!*haveSource) return false;
  JsVarInt lastIndex = jsvGetIntegerAndUnLock(jsvObjectGetChild(parent, "lastIndex", 0));
  bool found = lastIndex >= 0 &&
               jswrap_regexp_matchBytes(pattern, ignoreCase, subject.data(), subject.length(), (size_t)lastIndex, match);
  JsVarInt next = (found && jswrap_regexp_hasFlag(parent, 'g')) ? (JsVarInt)match->end : 0;
  jsvObjectSetChildAndUnLock(parent, "lastIndex", jsvNewFromInteger(next));
  return found;
}

//@jsw method RegExp exec this,jsvar -> jsvar
JsVar *jswrap_regexp_exec(JsVar *parent, JsVar *arg) {
  JsVar *str = jsvAsString(arg);
  if (!str) return 0;
  JsVar *result;
  {
    JsStringBytes subject(str);
    JsRegExpMatch match;
    bool haveSource;
    if (regexpExecute(parent, subject, &match, &haveSource)) result = jswrap_regexp_newMatchArray(str, subject.data(), &match);
    else result = haveSource ? jsvNewNull() : 0;
  }
  jsvUnLock(str);
  return result;
}

//@jsw method RegExp test this,jsvar -> bool
bool jswrap_regexp_test(JsVar *parent, JsVar *arg) {
  JsVar *str = jsvAsString(arg);
  if (!str) return false;
  bool found;
  {
    JsStringBytes subject(str);
    JsRegExpMatch match;
    bool haveSource;
    found = regexpExecute(parent, subject, &match, &haveSource);
  }
  jsvUnLock(str);
  return found;
}
