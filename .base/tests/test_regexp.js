// RegExp: the matcher's small language, exec/test and lastIndex, and the
// String methods that take a RegExp.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
var J = JSON.stringify;
function m(re, s) {
  var r = re.exec(s);
  return r ? J(Array.prototype.slice.call(r)) + "@" + r.index : "null";
}

// [regexp, subject, expected: JSON of the match's elements @ index, or "null"]
var matches = [
  [/a+a/, "a", "null"],
  [/a+a/, "aa", '["aa"]@0'],
  [/ab*c/, "ac", '["ac"]@0'],
  [/ab*c/, "xabbbc", '["abbbc"]@1'],
  [/(\d+)-(\d+)/, "x12-345", '["12-345","12","345"]@1'],
  [/^b/, "ab", "null"],
  [/^a/, "ab", '["a"]@0'],
  [/b$/, "ab", '["b"]@1'],
  [/b$/, "abc", "null"],
  [/b$c/, "ab$c", '["b$c"]@1'],
  [/a?/, "xa?", '["a?"]@1'],
  [/a|b/, "b", "null"],
  [/a|b/, "a|b", '["a|b"]@0'],
  [/a{2}/, "a{2}", '["a{2}"]@0'],
  [/[a-c]/i, "B", '["B"]@0'],
  [/[A-C]/i, "b", '["b"]@0'],
  [/[^0-9]/, "5", "null"],
  [/[^0-9]+/, "12ab3", '["ab"]@2'],
  [/[a-a]/, "a", '["a"]@0'],
  [/[abc]+/, "xxcabz", '["cab"]@2'],
  [/[a-]/, "-", '["-"]@0'],
  [/[\d.]+/, "v1.25x", '["1.25"]@1'],
  [/[[ab]c]/, "c", '["c"]@0'],
  [/[\x41-\x43]+/, "zABCD", '["ABC"]@1'],
  [/./, "\n", '["\\n"]@0'],
  [/a.c/, "abc", '["abc"]@0'],
  [/\d\D\s\S\w\W/, "1a b_!", '["1a b_!"]@0'],
  [/\x41\t/, "A\t", '["A\\t"]@0'],
  [/\./, "a.b", '["."]@1'],
  [/\*/, "2*3", '["*"]@1'],
  [/x*/, "abc", '[""]@0'],
  // at most nine groups; a tenth ")" closes the ninth again
  [/(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)/, "abcdefghij",
   '["abcdefghij","a","b","c","d","e","f","g","h","ij"]@0'],
  // nesting is not tracked: ")" ends the group opened last
  [/(a(b)c)/, "abc", '["abc","","bc"]@0'],
  [/Hello/i, "say hELLo", '["hELLo"]@4'],
  [/a*$/, "baa", '["aa"]@1'],
  [/$/, "ab", '[""]@2'],
  [/\w+@\w+\.com/, "mail bob@example.com now", '["bob@example.com"]@5'],
];
matches.forEach(function(c) { check(c[0].source + " on " + J(c[1]), m(c[0], c[1]), c[2]); });

// test(), lastIndex and the global flag
var g = /o/g;
var seen = [];
var r;
while ((r = g.exec("foo boo")) !== null) seen.push(r.index + ":" + g.lastIndex);
check("global exec walks", seen.join(","), "1:2,2:3,5:6,6:7");
check("global exec resets", g.lastIndex, 0);
var once = /o/;
once.exec("foo");
check("non-global lastIndex", once.lastIndex, 0);
check("test", /a+/.test("caat"), true);
check("test false", /z/.test("caat"), false);
var gt = /a/g;
gt.test("aa");
check("test moves lastIndex", gt.lastIndex, 1);
var anchored = /^a/g;
anchored.lastIndex = 1;
check("^ anchors at the subject's start", anchored.exec("aa"), null);
check("source", /a\d+/.source, "a\\d+");
check("flags", /a/gi.flags, "gi");
check("constructor", new RegExp("b+", "g").exec("abbb")[0], "bbb");
check("constructor no flags", new RegExp("b").flags, undefined);
check("lastIndex starts at 0", new RegExp("b").lastIndex, 0);
check("exec converts argument", /1/.exec(123).index, 0);

// errors
function message(fn) {
  try {
    fn();
    return "no exception";
  } catch (e) {
    return e.type + ": " + e.message;
  }
}
check("unfinished set", message(function() { new RegExp("[abc").test("a"); }),
      "Error: Unfinished character set in RegEx");
check("source not a string", message(function() { new RegExp(5); }),
      "TypeError: Expecting String as first argument, got Number");
check("flags not a string", message(function() { new RegExp("a", 5); }).indexOf("TypeError"), 0);

// String methods with a RegExp: [expression, expected JSON text]
var stringCases = [
  ['"aXbX".replace(/X/g, "-")', '"a-b-"'],
  ['"aXbX".replace(/X/, "-")', '"a-bX"'],
  ['"ab".replace(/(a)(b)/, "$2$1")', '"ba"'],
  ['"a".replace(/a/, "$$")', '"$$"'],
  ['"a".replace(/a/, "x$")', '"x$"'],
  ['"a".replace(/a/, "$0$3")', '"$0$3"'],
  ['"aab".replace(/^a/g, "x")', '"xab"'],
  ['"aab".split(/^a/)', '["","ab"]'],
  ['"aab".match(/^a/g)', '["a"]'],
  ['"abc".replace(/x*/g, "-")', '"-a-b-c-"'],
  ['"abc".replace(/$/, "!")', '"abc!"'],
  ['"abc".replace(/z/g, "-")', '"abc"'],
  ['"aaa".replace(/a/gi, "b")', '"bbb"'],
  ['"a1b22".replace(/\\d+/g, function(m, i) { return "<" + m + i + ">"; })', '"a<11>b<223>"'],
  ['"x-y".replace(/(\\w)-(\\w)/, function(all, p, q, i, s) { return q + p + i + s; })', '"yx0x-y"'],
  ['"aaaa".replace(/a/g, function(m, i) { return i; })', '"0123"'],
  ['"a1b2".split(/[0-9]/)', '["a","b",""]'],
  ['"a, b ,c".split(/ *, */)', '["a","b","c"]'],
  ['"abc".split(/x*/)', '["a","b","c"]'],
  ['"abc".split(/z/)', '["abc"]'],
  ['"".split(/,/)', '[""]'],
  ['"a1b22c".match(/\\d+/g)', '["1","22"]'],
  ['"abc".match(/x*/g)', '["","","",""]'],
  ['"abc".match(/z/g)', 'null'],
  ['"abc".match(/b/).index', '1'],
  ['"abc".match(/(b)(c)/)[2]', '"c"'],
  ['"abc".match(/z/)', 'null'],
];
stringCases.forEach(function(c) {
  var got;
  try {
    got = J(eval(c[0]));
  } catch (e) {
    got = "threw " + e;
  }
  check(c[0], got, c[1]);
});
var gr = /b/g;
"abcb".replace(gr, "x");
check("replace resets lastIndex", gr.lastIndex, 0);

// backtracking stays bounded: failing searches end, deep ones end with no match
var as = "";
for (var i = 0; i < 5000; i++) as += "a";
check("failing a*b", /a*b/.test(as), false);
check("failing a*a*a*b", /a*a*a*b/.test(as), false);
check("failing (a*)*b", /(a*)(a*)(a*)c/.exec(as), null);
var deepPattern = "";
for (var j = 0; j < 20000; j++) deepPattern += "a*";
check("deep pattern ends", new RegExp(deepPattern + "b").test(as), false);

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
