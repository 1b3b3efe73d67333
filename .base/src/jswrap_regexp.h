/*
 * RegExp: a small backtracking matcher working straight on the pattern text.
 *
 * Supported: literals, ".", escapes (\d \D \s \S \w \W \f \n \r \t \v \0
 * \xHH), character sets with ranges and "^" inversion, the greedy
 * quantifiers "*" and "+", up to nine groups, "^" at the start and "$" at the
 * end of the pattern. Every other character is a literal.
 *
 * Invariants: matching allocates nothing in the pool until a match is found;
 * it ends with no match, never a crash, when interrupted or when the native
 * stack runs low.
 */
#pragma once

#include <string>

#include "jsvar.h"

#define REGEXP_MAX_GROUPS 9

/* Where one match lies in its subject. */
typedef struct {
  size_t index;                       /* first character of the match */
  size_t end;                         /* one past its last character */
  int groups;                         /* groups opened, 0..REGEXP_MAX_GROUPS */
  size_t groupStart[REGEXP_MAX_GROUPS];
  size_t groupEnd[REGEXP_MAX_GROUPS];
} JsRegExpMatch;

JsVar *jswrap_regexp_constructor(JsVar *str, JsVar *flags);
JsVar *jswrap_regexp_exec(JsVar *parent, JsVar *str);
bool jswrap_regexp_test(JsVar *parent, JsVar *str);

/* Whether the regexp's "flags" member holds the flag character. */
bool jswrap_regexp_hasFlag(JsVar *regexp, char flag);
/* Whether the value is an instance of RegExp. */
bool jswrap_regexp_isRegExp(JsVar *v);
/* The regexp's "source" as bytes and its "i" flag; false when the source is
 * not a string. */
bool jswrap_regexp_getPattern(JsVar *regexp, std::string &pattern, bool *ignoreCase);
/* The first match of pattern in subject at or after start. False for none,
 * also after an error (unfinished character set), an interruption or a low
 * native stack. */
bool jswrap_regexp_matchBytes(const std::string &pattern, bool ignoreCase, const char *subject, size_t subjectLength,
                              size_t start, JsRegExpMatch *match);
/* A match array: element 0 the matched text, then the groups' texts, with
 * the members "index" and "input" (the subject). */
JsVar *jswrap_regexp_newMatchArray(JsVar *subjectVar, const char *subject, const JsRegExpMatch *match);
