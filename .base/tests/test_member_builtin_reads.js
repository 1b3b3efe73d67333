// Built-in members (`length`, methods) read as values when the token after
// them only reads, and still as names wherever one is needed: assignment,
// compound assignment, increments, parentheses, for-in heads, calls and
// further members.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var a = [1, 2, 3, 4];
var s = "hello";
var reads = [
  ["<", a.length < 5, true], [">", a.length > 4, false], ["<=", a.length <= 4, true], [">=", a.length >= 5, false],
  ["==", a.length == 4, true], ["!=", a.length != 4, false], ["===", a.length === 4, true],
  ["!==", a.length !== 4, false], ["+", a.length + 1, 5], ["-", a.length - 1, 3], ["*", a.length * 2, 8],
  ["/", a.length / 2, 2], ["%", a.length % 3, 1], ["&", a.length & 6, 4], ["|", a.length | 1, 5],
  ["^", a.length ^ 1, 5], ["<<", a.length << 1, 8], [">>", a.length >> 1, 2], [">>>", a.length >>> 1, 2],
  ["string +", s.length + 0, 5], ["string <", s.length < 3, false], ["method ===", a.push === Array.prototype.push, true],
  ["typeof", typeof a.push, "function"]
];
reads.forEach(function(r) { check("read then " + r[0], r[1], r[2]); });

var n = a.length;
check("read then ;", n, 4);
var loops = 0;
for (var i = 0; i < a.length; i++) loops++;
check("loop bound", loops, 4);

a.length = 2;
check("assigned", a.length, 2);
check("assigned elements", JSON.stringify(a), "[1,2]");
a.length += 1;
check("compound assigned", a.length, 3);
a.length++;
check("incremented", a.length, 4);
(a.length) = 1;
check("assigned in parentheses", JSON.stringify(a), "[1]");
check("member of a built-in member", a.length.toString(), "1");
check("called", a.push(7), 2);
check("delete of a built-in", delete a.length, false);
check("length after delete", a.length, 2);

var o = {};
for (o.length in {q: 1});
check("for-in head", o.length, "q");

Array.prototype.extra = 5;
check("prototype member read", a.extra + 1, 6);
delete Array.prototype.extra;
check("prototype member removed", a.extra, undefined);
Object.defineProperty(Array.prototype, "tenfold", {get: function() { return this.length * 10; }, configurable: true});
check("prototype getter read", a.tenfold + 0, 20);
delete Array.prototype.tenfold;

function Base() {}
Base.prototype.shared = 2;
Base.prototype.aMemberWithALongerName = 3;
Base.prototype.twice = function(x) { return 2 * x; };
var b = new Base();
check("inherited read", b.shared + 1, 3);
check("inherited long name read", b.aMemberWithALongerName * 2, 6);
check("inherited call", b.twice(b.shared), 4);
b.shared = 9;
check("inherited then own", b.shared, 9);
check("prototype kept", Base.prototype.shared, 2);
b.aMemberWithALongerName += 1;
check("inherited long name compound", b.aMemberWithALongerName, 4);
check("prototype long name kept", Base.prototype.aMemberWithALongerName, 3);

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
