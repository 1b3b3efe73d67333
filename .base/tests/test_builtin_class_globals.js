// Members of built-in values are looked for in their classes' prototypes,
// which exist only once a script names the class: reads before and after the
// class first appears as a global, and after members leave its prototype.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}

var a = [1, 2];
var before = [["length", a.length, 2], ["missing member", a.extra, undefined],
              ["object member", ({}).shared, undefined], ["string length", "s".length, 1], ["push", a.push(3), 3]];
before.forEach(function(c) { check("before: " + c[0], c[1], c[2]); });

Array.prototype.extra = 5;
check("array prototype member", a.extra, 5);
check("on a new array", [].extra, 5);
check("length still read", a.length, 3);
Object.prototype.shared = 7;
check("object prototype member", ({}).shared, 7);
check("object prototype member on an array", a.shared, 7);
var later = 1;
check("after a later global", a.extra + a.length + later, 9);
delete Array.prototype.extra;
check("array member removed", a.extra, undefined);
delete Object.prototype.shared;
check("object member removed", ({}).shared, undefined);

result = failures.length == 0;
if (!result && typeof print == "function") print(failures.join("\n"));
