// Methods called straight from a member chain: inherited ones run with the
// object as `this` and leave no member behind, while reading, assigning or
// deleting the same member without a call still acts on the object.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

function A(v) { this.v = v; }
A.prototype.get = function () { return this.v; };
A.prototype.twice = function (k) { return this.v * 2 + k; };
A.prototype.data = 5;
Object.defineProperty(A.prototype, "acc", { get: function () { return this.v + 100; } });
var a = new A(3);
check("inherited call", a.get(), 3);
check("inherited call with arguments", a.twice(1), 7);
check("no own member after a call", a.hasOwnProperty("get"), false);
check("own keys after calls", Object.keys(a).join(), "v");
check("inherited read", a.get === A.prototype.get, true);
check("inherited getter", a.acc, 103);
a.data = 6;
check("assignment makes an own member", a.data + A.prototype.data, 11);
a.get = function () { return "own"; };
check("own method shadows", a.get(), "own");
check("prototype method intact", new A(9).get(), 9);
delete a.get;
check("inherited again after delete", a.get(), 3);
check("chained calls", new A(4).twice(0) + new A(1).get(), 9);
var holder = { A: A };
check("constructor through a member", new holder.A(8).get(), 8);
check("constructor through a member without brackets", new holder.A instanceof A, true);
A.prototype.self = function () { return this; };
check("call result used as object", a.self().self() === a, true);
check("call on a prototype's prototype", a.toString(), "[object Object]");
check("undefined method", (function () { try { a.nothing(); return "no error"; } catch (e) { return e.message; } })(),
      "Function \"nothing\" not found!");
A.prototype.thrower = function () { throw new Error("from " + this.v); };
check("throwing method", (function () { try { a.thrower(); } catch (e) { return e.message; } })(), "from 3");
A.prototype.data = function () { return "now a method"; };
check("prototype member replaced", new A(0).data(), "now a method");
check("own data member is not callable", (function () { try { a.data(); return "called"; } catch (e) { return "error"; } })(),
      "error");
var arr = [3, 1, 2];
Array.prototype.first = function () { return this[0]; };
check("array prototype method", arr.first(), 3);
check("array keeps its elements", arr.length, 3);
delete Array.prototype.first;

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
