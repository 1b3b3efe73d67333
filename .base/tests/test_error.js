// Error classes, their toString, and errors raised by the interpreter itself.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var classes = [
  [Error, "Error"], [SyntaxError, "SyntaxError"], [TypeError, "TypeError"],
  [InternalError, "InternalError"], [ReferenceError, "ReferenceError"]
];
classes.forEach(function(c) {
  var e = new c[0]("m");
  check(c[1] + " toString", e.toString(), c[1] + ": m");
  check(c[1] + " type", e.type, c[1]);
  check(c[1] + " message", e.message, "m");
  check(c[1] + " instanceof", e instanceof c[0], true);
  check(c[1] + " no message", new c[0]().toString(), c[1]);
  check(c[1] + " without new", c[0]("q").toString(), c[1] + ": q");
});
check("no message member", new Error().hasOwnProperty("message"), false);
check("message as string", new Error(5).message, "5");
check("SyntaxError not an Error", new SyntaxError("s") instanceof Error, false);
check("String(error)", String(new Error("q")), "Error: q");
check("toString without type", Error.prototype.toString.call({message: "m"}), "Error: m");

var caught;
try { undefined.x; } catch (e) { caught = e; }
check("caught type", caught.type, "Error");
check("caught message", caught.message, "Cannot read property 'x' of undefined");
check("caught instanceof", caught instanceof Error, true);
check("caught has stack", typeof caught.stack, "string");

try { Object.create(5); } catch (e) { caught = e; }
check("native TypeError", caught instanceof TypeError && caught.type === "TypeError", true);

var thrown = false;
try { new RangeError("x"); } catch (e) { thrown = true; }
check("no RangeError", thrown, true);

var thrownValue;
try { throw new TypeError("t"); } catch (e) { thrownValue = e; }
check("thrown error", thrownValue.toString(), "TypeError: t");

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
