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

#include "jsvar.h"

JsVar *jswrap_regexp_constructor(JsVar *str, JsVar *flags);
JsVar *jswrap_regexp_exec(JsVar *parent, JsVar *str);
bool jswrap_regexp_test(JsVar *parent, JsVar *str);

/* Whether the regexp's "flags" member holds the flag character. */
bool jswrap_regexp_hasFlag(JsVar *regexp, char flag);
/* Whether the value is an instance of RegExp. */
bool jswrap_regexp_isRegExp(JsVar *v);
/* The first match of the regexp in str at or after startIndex, as a match
 * array (element 0 the match, then the groups; members "index" and "input"),
 * or undefined. Leaves "lastIndex" alone. */
JsVar *jswrap_regexp_matchFrom(JsVar *regexp, JsVar *str, JsVarInt startIndex);
