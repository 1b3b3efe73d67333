// Member reads by name: own members told apart by every length and shared
// start of their names, the prototype found through each way `__proto__` is
// set, shadowing and unshadowing, members no built-in has, getters at the
// end of a chain, and long objects. Each reader runs several times, so that
// its code is read both from its text and from its token tape.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function repeat(fn) { for (var pass = 0; pass < 3; pass++) fn(pass); }

/* Names of one to nine characters sharing their start, and a reader per
 * name: a name must not match its own longer or shorter relatives. */
var names = { a: 1, ab: 2, abc: 3, abcd: 4, abcde: 5, abcdef: 6, abcdefgh: 8, abcdefghi: 9, abce: 10, abcdeg: 11 };
repeat(function (pass) {
  var o = names;
  var got = [o.a, o.ab, o.abc, o.abcd, o.abcde, o.abcdef, o.abcdefgh, o.abcdefghi, o.abce, o.abcdeg, o.abcdefg, o.abcdx];
  check("prefixes " + pass, JSON.stringify(got), "[1,2,3,4,5,6,8,9,10,11,null,null]");
  check("missing reads undefined " + pass, o.abcdefg, undefined);
});

/* Reserved words as member names, short and long. */
var words = { in: 1, new: 2, this: 3, catch: 4, delete: 5, default: 6, function: 7 };
repeat(function (pass) {
  var got = [words.in, words.new, words.this, words.catch, words.delete, words.default, words.function];
  check("reserved words " + pass, got.join(), "1,2,3,4,5,6,7");
});

/* One reader, objects of different layouts: the member it names sits at a
 * different place in each, or is missing, or inherited. */
function X() { this.q = "own"; }
X.prototype.q = "inherited";
X.prototype.r = "inherited r";
var layouts = [
  { q: 1 }, { p: 0, q: 2 }, { p: 0, o: 0, n: 0, q: 3 }, { p: 0 }, {}, new X(), Object.create(X.prototype)
];
repeat(function (pass) {
  var seen = layouts.map(function (o) { return o.q; });
  check("one reader, many layouts " + pass, JSON.stringify(seen), '[1,2,3,null,null,"own","inherited"]');
});

/* The prototype reached through each way of setting it. */
function Body(x) { this.x = x; }
Body.prototype.step = function () { return this.x + 1; };
var later = { x: 10 };
later.__proto__ = Body.prototype;  // not the first member
var created = Object.create(Body.prototype);
created.x = 20;
class Base { step() { return "base " + this.x; } }
class Derived extends Base { constructor(x) { super(); this.x = x; } }
var viaClass = new Derived(30);
var viaFunction = { x: 40, __proto__: Body.prototype };
var viaBuiltName = {};
viaBuiltName["__pro" + "to__"] = Body.prototype;  // a name made from a string value
viaBuiltName.x = 50;
repeat(function (pass) {
  check("__proto__ named from a string " + pass, viaBuiltName.step(), 51);
  check("new " + pass, new Body(1).step(), 2);
  check("__proto__ assigned later " + pass, later.step(), 11);
  check("Object.create " + pass, created.step(), 21);
  check("class link through the parent class " + pass, viaClass.step(), "base 30");
  check("__proto__ in a literal " + pass, viaFunction.step(), 41);
});

/* Shadowing: an own member hides the prototype's from the same reader, and
 * deleting it shows the prototype's again; a prototype replaced or changed
 * is what later reads see. */
function readStep(o) { return o.step(); }
var b = new Body(5);
var results = [];
repeat(function () { results.push(readStep(b)); });
b.step = function () { return "own step"; };
repeat(function () { results.push(readStep(b)); });
delete b.step;
repeat(function () { results.push(readStep(b)); });
Body.prototype.step = function () { return "changed"; };
repeat(function () { results.push(readStep(b)); });
var oldProto = Body.prototype;
Body.prototype = { step: function () { return "replaced"; } };
results.push(readStep(new Body(0)), readStep(b));
Body.prototype = oldProto;
check("shadowing", results.join(","),
      "6,6,6,own step,own step,own step,6,6,6,changed,changed,changed,replaced,changed");

/* Members given to the built-in prototypes are found on arrays and objects,
 * and no longer once deleted. */
repeat(function (pass) {
  Array.prototype.second = function () { return this[1]; };
  Object.prototype.tagged = "tag";
  check("added to Array.prototype " + pass, [4, 5].second(), 5);
  check("Object.prototype seen from an array " + pass, [].tagged, "tag");
  check("Object.prototype seen from an object " + pass, ({}).tagged, "tag");
  check("length beside them " + pass, [1, 2, 3].length, 3);
  delete Array.prototype.second;
  delete Object.prototype.tagged;
  check("deleted from Array.prototype " + pass, [4, 5].second, undefined);
  check("deleted from Object.prototype " + pass, ({}).tagged, undefined);
});

/* Members no built-in has are made by assignment, and those that are
 * built-ins are still found on plain and constructed objects. */
function Point(x, y) { this.x = x; this.y = y; this.len2 = x * x + y * y; }
repeat(function (pass) {
  var p = new Point(3, 4);
  check("constructor members " + pass, JSON.stringify(p), '{"x":3,"y":4,"len2":25}');
  check("inherited built-in " + pass, p.hasOwnProperty("x"), true);
  check("built-in on a literal " + pass, typeof ({}).toString, "function");
  check("no such member " + pass, p.z, undefined);
  var plain = { push: "mine" };
  check("own member named as a built-in " + pass, plain.push, "mine");
});

/* A getter or setter on a prototype's `constructor` runs only when that
 * member is read, not when some other member is looked for. */
var constructorReads = 0;
function Quiet() {}
Object.defineProperty(Quiet.prototype, "constructor", { get: function () { constructorReads++; return Quiet; } });
repeat(function () {
  var q = new Quiet();
  check("missing member of a quiet object", q.nothing, undefined);
  q.fresh = 1;
});
check("constructor getter left alone", constructorReads, 0);

/* Getters and setters at the end of a member chain, with the object as `this`. */
var counter = { n: 1, get twice() { return this.n * 2; }, set value(v) { this.n = v; } };
function Holder() {}
Holder.prototype = { get inherited() { return "from " + this.tag; } };
var holder = new Holder();
holder.tag = "holder";
repeat(function (pass) {
  check("getter read then + " + pass, counter.twice + 1, 3);
  var t = counter.twice;
  check("getter read then ; " + pass, t, 2);
  check("getter on the prototype " + pass, holder.inherited, "from holder");
});
counter.value = 21;
check("setter", counter.twice, 42);

/* A member of a temporary outlives it. */
function fresh() { return { v: 7, w: undefined }; }
repeat(function (pass) {
  check("member of a temporary " + pass, fresh().v, 7);
  check("undefined member of a temporary " + pass, fresh().w, undefined);
  check("missing member of a temporary " + pass, fresh().none, undefined);
});

/* Long objects: every member by name, after additions and deletions. */
var big = {};
for (var i = 0; i < 60; i++) big["m" + i] = i;
function readBig() { return [big.m0, big.m31, big.m32, big.m59, big.m60].join(","); }
repeat(function (pass) { check("long object " + pass, readBig(), "0,31,32,59,"); });
delete big.m32;
big.m60 = 60;
repeat(function (pass) { check("long object changed " + pass, readBig(), "0,31,,59,60"); });

/* Reading a member of undefined is an error that names the member. */
var message = "";
try { var u; u.missing; } catch (e) { message = e.message; }
check("member of undefined", message, "Cannot read property 'missing' of undefined");

result = failures.length == 0;
if (!result) print(failures.join("\n"));
