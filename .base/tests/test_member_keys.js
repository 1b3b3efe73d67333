// Members looked up by a computed key, by a literal word key and through the
// prototype and built-in class chains: keys sharing their first characters,
// keys holding a NUL, keys too long for a short copy, word keys that are
// reserved words or read like `get`/`set`, and class chains shadowed later.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var long = "abcdefghijklmnopqrstuvwxyz0123456789";
var cases = [
  ["a", 1], ["ab", 2], ["abc", 3], ["abcd", 4], ["abcde", 5], ["abcdX", 6],
  ["a\0", 7], ["a\0b", 8], ["\0", 9], [long, 10], [long + "!", 11], [long.substr(0, 30), 12],
  [long.substr(0, 31), 13], [long.substr(0, 32), 14], ["", 15]
];
var o = {};
cases.forEach(function(c) { o[c[0]] = c[1]; });
cases.forEach(function(c) { check("read " + JSON.stringify(c[0]), o[c[0]], c[1]); });
cases.forEach(function(c) { o[c[0]] += 100; });
cases.forEach(function(c) { check("update " + JSON.stringify(c[0]), o[c[0]], c[1] + 100); });
check("member count", Object.keys(o).length, cases.length);
check("missing near key", o["abcdY"], undefined);
check("missing prefix of a NUL key", o["a\0c"], undefined);
check("missing long key", o[long + "?"], undefined);
var built = "ab" + "cd" + "e";
check("key made at run time", o[built], 105);
var arr = [1, 2];
arr["k"] = 3;
arr["k\0"] = 4;
check("array string member", arr["k"], 3);
check("array NUL member", arr["k\0"], 4);
check("array element by string", arr["1"], 2);
check("array length unchanged", arr.length, 2);

var lit = {if: 1, get: 2, set: 3, a: 4, a: 5, abcd: 6, abcde: 7, "x y": 9,
           get g() { return 10; }, set s(v) { this.seen = v; }};
check("reserved word key", lit["if"], 1);
check("key named get", lit.get, 2);
check("key named set", lit.set, 3);
check("duplicate key keeps the last", lit.a, 5);
check("duplicate key one member", Object.keys(lit).filter(function(k) { return k === "a"; }).length, 1);
check("four and five letter keys", lit.abcd + lit.abcde, 13);
check("numeric key", {5: 8}[5], 8);
check("numeric key and word key", Object.keys({5: 8, a: 1}).join(), "5,a");
check("string key", lit["x y"], 9);
check("getter", lit.g, 10);
lit.s = 11;
check("setter", lit.seen, 11);
check("key order", Object.keys(lit).join(), "if,get,set,a,abcd,abcde,x y,g,s,seen");

function P() {}
P.prototype.shared = 1;
var p = new P();
check("through the prototype", p.shared, 1);
p.shared = 2;
check("own member shadows", p.shared + P.prototype.shared, 3);
check("constructor through the chain", p.constructor === P, true);
check("array length", [1, 2, 3].length, 3);
Array.prototype.extra = 7;
check("array prototype member", [].extra, 7);
Object.prototype.everywhere = 8;
check("object prototype from array", [].everywhere, 8);
check("object prototype from string", "ab".everywhere, 8);
check("string length", "abc".length, 3);
var grow = [];
check("empty array length", grow.length, 0);
grow.push(1, 2);
grow[9] = 3;
check("array length past a gap", grow.length, 10);
grow.length = 1;
check("array length assigned", grow.length + "," + grow[0] + "," + grow[9], "1,1,undefined");
check("empty string length", "".length, 0);
var text = "ab";
text += "cdefghijklmnopqrstuvwxyz0123456789";
check("long string length", text.length, 36);
check("length inside a loop", (function () { var n = 0; for (var i = 0; i < grow.length + text.length; i++) n++; return n; })(), 37);
delete Array.prototype.extra;
delete Object.prototype.everywhere;
check("array prototype member removed", [].extra, undefined);
check("object prototype member removed", [].everywhere, undefined);

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
