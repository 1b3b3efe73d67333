// Built-in members are looked up by table and name on every read: reads of
// many names, of one name on values of several kinds and of names that share
// their first or last letters, interleaved in one loop, must each find their
// own member every time.
var failures = [];
function check(what, got, want) {
  if (got !== want) failures.push(what + ": got " + got + ", want " + want);
}

var arr = [3, 1, 2], str = "abcab", num = 255;
for (var pass = 0; pass < 3; pass++) {
  check("array indexOf", arr.indexOf(2), 2);
  check("string indexOf", str.indexOf("c"), 2);
  check("array slice", arr.slice(1).join(), "1,2");
  check("string slice", str.slice(1, 3), "bc");
  check("array concat", arr.concat([9]).length, 4);
  check("number toString", num.toString(16), "ff");
  check("array toString", arr.toString(), "3,1,2");
  check("array join", arr.join("-"), "3-1-2");
  check("string split", str.split("b").length, 3);
  check("push", arr.push(7), 4);
  check("pop", arr.pop(), 7);
  check("shift and unshift", arr.unshift(arr.shift()), 3);
  check("splice", [1, 2, 3, 4].splice(1, 2).join(), "2,3");
  check("sort", [3, 1, 2].sort().join(), "1,2,3");
  check("some", arr.some(function (v) { return v > 2; }), true);
  check("map", arr.map(function (v) { return v * 2; }).join(), "6,2,4");
  check("lastIndexOf", str.lastIndexOf("a"), 3);
  check("charAt", str.charAt(1), "b");
  check("charCodeAt", str.charCodeAt(2), 99);
  check("length of array", arr.length, 3);
  check("length of string", str.length, 5);
  check("Math.floor", Math.floor(2.7), 2);
  check("Math.abs", Math.abs(-4), 4);
  check("Math.max", Math.max(1, 5, 3), 5);
  check("Math.min", Math.min(4, 2), 2);
  check("JSON.stringify", JSON.stringify({a: pass}), '{"a":' + pass + '}');
  check("Object.keys", Object.keys({p: 1, q: 2}).join(), "p,q");
  check("missing member", typeof arr.noSuchMember, "undefined");
  check("missing on a string", typeof str.pushx, "undefined");
  check("a name longer than the remembered text", typeof arr.aVeryLongMemberNameIndeed, "undefined");
  check("hasOwnProperty", {k: 1}.hasOwnProperty("k"), true);
}
// A member given to an object shadows the built-in of the same name.
var own = [1, 2];
own.push = function (v) { return "own " + v; };
check("own member first", own.push(5), "own 5");
check("others keep the built-in", [1].push(5), 2);

if (failures.length) print(failures.join("\n"));
result = failures.length == 0;
