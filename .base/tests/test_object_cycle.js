// A __proto__ cycle must not hang lookups that walk prototypes.
var a = {x: 1}, b = {y: 2};
a.__proto__ = b;
b.__proto__ = a;
var ok = a.hasOwnProperty("x") && !a.hasOwnProperty("y");
ok = ok && Object.getPrototypeOf(a) === b;
ok = ok && Object.keys(a).length == 1;
ok = ok && a.toString() === "[object Object]";
var c = Object.create(a);
ok = ok && c.y === 2;
result = ok;
