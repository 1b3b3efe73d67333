// EventEmitter methods: listeners are queued by emit and run after the current code.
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

var log = [];
var o = {};
function f(a, b) { log.push("f" + a + b + (this === o)); }
function g(a) { log.push("g" + a); }
o.on("x", f);
o.on("x", g);
o.emit("x", 1, 2);
log.push("sync");

var r = {};
function h() { log.push("h"); }
r.on("y", h);
r.on("y", g);
r.removeListener("y", h);
r.emit("y", 3);
var single = {};
single.on("z", h);
single.removeListener("z", h);
single.emit("z");
check("removed single", single.hasOwnProperty("#onz"), false);

var all = {};
all.on("a", h);
all.on("b", h);
all.removeAllListeners();
all.emit("a");
all.emit("b");
var one = {};
one.on("a", h);
one.on("b", g);
one.removeAllListeners("a");
one.emit("a");
one.emit("b", 4);

var code = {};
var ranCode = 0;
code.on("c", "ranCode++");
code.emit("c");

var buffered = {};
buffered["\xFFbuf"] = "abc";
buffered.on("data", function(d) { log.push("data" + d); });
check("buffer consumed", Object.keys(buffered).length, 1);

checkThrows("emit too many", function() { o.emit("x", 1, 2, 3, 4, 5); }, "TypeError", "Too many arguments (>4)");
checkThrows("on event not string", function() { o.on(1, f); }, "TypeError",
            "First argument to EventEmitter.on(..) must be a string");
checkThrows("on bad listener", function() { o.on("x", 5); }, "TypeError",
            "Second argument to EventEmitter.on(..) must be a function or a String (containing code)");
checkThrows("emit event not string", function() { o.emit(1); }, "TypeError",
            "First argument to EventEmitter.emit(..) must be a string");
checkThrows("removeListener event not string", function() { o.removeListener(1, f); }, "TypeError",
            "First argument to EventEmitter.removeListener(..) must be a string");
checkThrows("removeAllListeners bad", function() { o.removeAllListeners(1); }, "TypeError",
            "First argument to EventEmitter.removeAllListeners(..) must be a string, or undefined");
checkThrows("on number", function() { (5).on("x", f); }, "TypeError",
            "Parent must be an object - not a String, Integer, etc.");
check("nothing ran yet", log.join(","), "sync");

var done = {};
done.on("done", function() {
  // "emit too many" still queued f and g with its first four arguments.
  check("order", log.join(","), "sync,f12true,g1,g3,g4,dataabc,f12true,g1");
  check("string listener", ranCode, 1);
  result = failures.length == 0;
  if (!result && typeof print == "function") print(failures.join("\n"));
});
done.emit("done");
