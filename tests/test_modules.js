// require and Modules: the cache, module texts, failures that are not cached, module files.
var failures = [];
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function errorOf(fn) {
  try { fn(); return "no exception"; } catch (e) { return e.type + ": " + e.message; }
}
check("built-in libraries are cached", require("fs") === require("fs"), true);
check("url and https are modules", [typeof require("url").parse, require("url").parse("http://h:81/p?q").port,
  require("url") === require("url"), typeof require("https").request, typeof require("https").get],
  ["function", 81, true, "function", "function"]);
Modules.addCached("m", "exports.v = 5");
check("addCached", require("m").v, 5);
check("getCached lists it", Modules.getCached().indexOf("m") >= 0, true);
Modules.addCached("f", "module.exports = function () { return 1; }");
check("module.exports replaced", require("f")(), 1);
Modules.addCached("g", function () { exports.w = 7; });
check("function source", require("g").w, 7);
Modules.removeCached("m");
check("removeCached twice", errorOf(function () { Modules.removeCached("m"); }), "Error: Module \"m\" not found");
check("not a name", errorOf(function () { require(5); }), "TypeError: Expecting a module name as a string, but got Number");
check("missing module", errorOf(function () { require("nosuch"); }), "Error: Module nosuch not found");

var runs = 0;
check("a throwing text reaches addCached's caller",
  errorOf(function () { Modules.addCached("bad", "runs++; exports.half = 1; throw new Error('broken')"); }), "Error: broken");
check("and is not cached", [Modules.getCached().indexOf("bad"), errorOf(function () { require("bad"); })],
  [-1, "Error: Module bad not found"]);
Modules.addCached("bad", "runs++; exports.whole = 2");
check("a later load runs it again", [require("bad").whole, runs], [2, 2]);

var fs = require("fs");
var dir = "modules_test_dir";
if (!fs.statSync(dir)) fs.mkdir(dir);
fs.writeFile(dir + "/a.js", "exports.b = require('./b'); exports.name = 'a';");
fs.writeFile(dir + "/b.js", "var loads = (global.bLoads = (global.bLoads || 0) + 1); exports.loads = loads; exports.dir = __dirname;");
fs.writeFile(dir + "/thrower.js", "global.throws = (global.throws || 0) + 1; throw new Error('thrower ' + global.throws);");
var a = require("./" + dir + "/a");
check("a file requires its neighbour", [a.name, a.b.loads], ["a", 1]);
check("same file, same exports", require("./" + dir + "/b.js") === a.b, true);
check("__dirname is absolute", a.b.dir[0] == "/" && a.b.dir.substr(-dir.length) == dir, true);
check("a throwing file", [errorOf(function () { require("./" + dir + "/thrower"); }),
  errorOf(function () { require("./" + dir + "/thrower"); })], ["Error: thrower 1", "Error: thrower 2"]);
check("a missing file", errorOf(function () { require("./" + dir + "/none"); }), "Error: Module ./" + dir + "/none not found");
["a.js", "b.js", "thrower.js"].forEach(function (n) { fs.unlink(dir + "/" + n); });
fs.unlink(dir);
Modules.removeAllCached();
check("removeAllCached", Modules.getCached(), []);
result = failures.length == 0;
if (!result) print(failures.join("\n"));
