// Object constructor, Object static functions and Object.prototype members.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, type, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    if (e.type !== type || e.message !== message) failures.push(name + ": got " + e);
  }
}
function has(arr, v) { return arr.indexOf(v) >= 0; }

// keys and property names
check("keys object", JSON.stringify(Object.keys({a: 1, b: 2})), '["a","b"]');
var ak = Object.keys([5, 6]);
check("keys array", JSON.stringify(ak), "[0,1]");
check("keys array integer", typeof ak[0], "number");
check("keys empty", Object.keys({}).length, 0);
var withHidden = {x: 1};
withHidden["\xFFh"] = 2;
check("keys skips hidden", JSON.stringify(Object.keys(withHidden)), '["x"]');
var mathNames = Object.getOwnPropertyNames(Math);
check("names Math PI", has(mathNames, "PI"), true);
check("names Math sin", has(mathNames, "sin"), true);
check("keys Math has no table names", has(Object.keys(Math), "PI"), false);
var strNames = Object.getOwnPropertyNames("ab");
check("names string 0", has(strNames, 0), true);
check("names string 1", has(strNames, 1), true);
check("names string length", has(strNames, "length"), true);
check("names array length", has(Object.getOwnPropertyNames([1]), "length"), true);
check("names unique", Object.getOwnPropertyNames([7]).filter(function(n) { return n === "length"; }).length, 1);
var gk = Object.keys(global);
check("keys global pins", gk.length >= 32 && gk[gk.length - 32] === "D0" && gk[gk.length - 1] === "D31", true);
function Klass() {}
Klass.prototype.m = function() {};
check("keys prototype has constructor", has(Object.keys(Klass.prototype), "constructor"), true);

// hasOwnProperty
check("own Math.PI", Math.hasOwnProperty("PI"), true);
check("own Math.nope", Math.hasOwnProperty("nope"), false);
check("own toString", ({}).hasOwnProperty("toString"), false);
check("own a", ({a: 1}).hasOwnProperty("a"), true);
check("own array index", [1].hasOwnProperty(0), true);
check("own array index text", [1].hasOwnProperty("0"), true);
check("own array hole", [1].hasOwnProperty(1), false);

// assign
var src = {a: 1};
check("assign undefined target", Object.assign(undefined, src), src);
check("assign merge", JSON.stringify(Object.assign({a: 1}, {b: 2}, null, {a: 3})), '{"a":3,"b":2}');
check("assign nothing", Object.assign(), undefined);
checkThrows("assign number", function() { Object.assign({}, 5); }, "TypeError", "Expecting Object, got Number\n");

// create and prototypes
var p = {greet: function() { return "hi " + this.n; }};
var c = Object.create(p);
c.n = "c";
check("create proto", c.greet(), "hi c");
check("getPrototypeOf", Object.getPrototypeOf(c), p);
check("create null", typeof Object.create(null), "object");
checkThrows("create number", function() { Object.create(5); }, "TypeError",
            "Object prototype may only be an Object or null: Number");
checkThrows("create properties", function() { Object.create({}, {x: {value: 1}}); }, "Error",
            "propertiesObject is not supported yet");
var sp = {};
check("setPrototypeOf returns", Object.setPrototypeOf(sp, p), sp);
sp.n = "sp";
check("setPrototypeOf works", sp.greet(), "hi sp");
checkThrows("setPrototypeOf number", function() { Object.setPrototypeOf(5, {}); }, "TypeError", "Can't extend Number\n");

// defineProperty / defineProperties / descriptors
var d = {};
check("defineProperty returns", Object.defineProperty(d, "v", {value: 42}), d);
check("defineProperty value", d.v, 42);
var hidden = 0;
Object.defineProperty(d, "g", {get: function() { return this.v + 1; }, set: function(x) { hidden = x; }});
check("defineProperty getter", d.g, 43);
d.g = 9;
check("defineProperty setter", hidden, 9);
Object.defineProperty(d, 3, {value: "three"});
check("defineProperty index key", d[3], "three");
checkThrows("defineProperty number", function() { Object.defineProperty(5, "x", {}); }, "Error",
            "First argument must be an object, got Number");
checkThrows("defineProperty bad desc", function() { Object.defineProperty({}, "x", 5); }, "Error",
            "Property description must be an object, got Number");
var dp = Object.defineProperties({}, {a: {value: 1}, b: {value: 2}});
check("defineProperties", dp.a + dp.b, 3);
checkThrows("defineProperties first", function() { Object.defineProperties(1, {}); }, "Error",
            "First argument must be an object, got Number\n");
checkThrows("defineProperties second", function() { Object.defineProperties({}, 1); }, "Error",
            "Second argument must be an object, got Number\n");
var desc = Object.getOwnPropertyDescriptor({a: 1}, "a");
check("descriptor value", JSON.stringify(desc), '{"writable":true,"enumerable":true,"configurable":true,"value":1}');
check("descriptor missing", Object.getOwnPropertyDescriptor({a: 1}, "b"), undefined);
var gdesc = Object.getOwnPropertyDescriptor(d, "g");
check("descriptor getter", typeof gdesc.get + typeof gdesc.set + gdesc.hasOwnProperty("value"), "functionfunctionfalse");
var pidesc = Object.getOwnPropertyDescriptor(Math, "PI");
check("descriptor built-in", pidesc.value === Math.PI && pidesc.configurable === false, true);

// Object(), Boolean()
check("Object(5)", Object(5), 5);
check("Object(null)", typeof Object(null), "object");
check("Object(undefined) is new", Object() !== Object(), true);
var arr = [1];
check("Object(array)", Object(arr), arr);
check("Boolean(0)", Boolean(0), false);
check("Boolean('x')", Boolean("x"), true);
check("Boolean()", Boolean(), false);

// clone, length, valueOf, toString
var o = {a: 1, b: {c: 2}};
var cl = o.clone();
cl.a = 5;
check("clone copy", o.a, 1);
check("clone shares members", cl.b, o.b);
check("function length", (function(a, b, c) {}).length, 3);
check("function length none", (function() {}).length, 0);
check("valueOf", o.valueOf(), o);
check("toString 16", (255).toString(16), "ff");
check("toString 2", (255).toString(2), "11111111");
check("toString 36 negative", (-35).toString(36), "-z");
check("toString bad radix", (255).toString(1), "255");
check("toString float radix", (0.5).toString(2), "0.1");
check("toString huge radix 2", (1e300).toString(2).length > 900, true);
check("toString bool radix", true.toString(2), "true");
check("toString object", ({}).toString(), "[object Object]");

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
