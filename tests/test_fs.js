// fs and File: whole-file calls, File handles, directories and the errors a user can cause.
var failures = [];
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function errorOf(fn) {
  try { fn(); return "no exception"; } catch (e) { return e.message; }
}
var fs = require("fs");
var dir = "fs_test_dir";
if (fs.statSync(dir)) fs.readdir(dir).forEach(function (n) { if (n[0] != ".") fs.unlink(dir + "/" + n); });
else fs.mkdir(dir);
var a = dir + "/a.txt";

check("writeFile", fs.writeFile(a, "hello"), true);
check("readFile", fs.readFile(a), "hello");
check("appendFile", fs.appendFileSync(a, "!"), true);
check("after append", fs.readFileSync(a), "hello!");
check("empty write is false", fs.writeFileSync(a, ""), false);
check("empty write truncates", fs.readFile(a), undefined);
check("array data", [fs.writeFile(a, [72, 105, 256 + 33]), fs.readFile(a)], [true, "Hi!"]);
check("other values as text", [fs.writeFile(a, 42), fs.appendFile(a, true), fs.readFile(a)], [true, true, "42true"]);
check("undefined writes nothing", [fs.writeFile(a, undefined), fs.readFile(a)], [false, undefined]);
var bytes = "";
for (var i = 0; i < 256; i++) bytes += String.fromCharCode(i);
fs.writeFile(a, bytes);
check("every byte value survives", fs.readFile(a) === bytes, true);
check("missing file", errorOf(function () { fs.readFile(dir + "/none"); }), "Could not open file : UNKNOWN");
check("directory read as a file", errorOf(function () { fs.readFile(dir); }), "Could not open file : UNKNOWN");
check("directory written as a file", errorOf(function () { fs.writeFile(dir, "x"); }), "Could not open file : UNKNOWN");
check("NUL in a path", errorOf(function () { fs.readFile(a + "\0.txt"); }), "File path contains a NUL character");
check("NUL path writes nothing", [errorOf(function () { fs.writeFile(dir + "/b\0c", "x"); }), fs.statSync(dir + "/b")],
  ["File path contains a NUL character", undefined]);
var long = "";
while (long.length < 256) long += "x";
check("path too long", errorOf(function () { fs.writeFile(long, "x"); }), "File path too long\n");

var st = fs.statSync(a);
check("stat size and dir", [st.size, st.dir], [256, false]);
check("stat mtime in seconds", st.mtime.ms % 1000 == 0 && Math.abs(st.mtime.ms / 1000 - getTime()) < 3600, true);
check("stat of a directory", fs.statSync(dir).dir, true);
check("stat of nothing", fs.statSync(dir + "/none"), undefined);
check("readdir", fs.readdirSync(dir).sort(), [".", "..", "a.txt"]);
check("readdir of nothing", fs.readdir(dir + "/none"), undefined);
check("readdir of the working directory", fs.readdir().indexOf(dir) >= 0, true);
check("mkdir", fs.mkdirSync(dir + "/sub"), true);
check("mkdir twice", errorOf(function () { fs.mkdir(dir + "/sub"); }), "Unable to create the directory : UNKNOWN");
check("unlink", [fs.unlinkSync(dir + "/sub"), fs.statSync(dir + "/sub")], [true, undefined]);
check("unlink twice", errorOf(function () { fs.unlink(dir + "/sub"); }), "Unable to delete file : UNKNOWN");

fs.writeFile(a, "0123456789012345678901234567890123456789");
var f = K.openFile(a, "r");
check("read of a read-only file", [f.write("x"), f.read(5)], [0, "01234"]);
f.skip(5);
check("skip", f.read(3), "012");
f.seek(38);
check("seek", f.read(100), "89");
check("end of file", f.read(1), undefined);
f.seek(0);
check("read past the end", [f.read(100).length, f.read(100)], [40, undefined]);
f.close();
check("read after close", f.read(1), undefined);
f.close();

var w = K.openFile(a, "w");
check("write-only file cannot read", w.read(1), undefined);
check("write returns bytes", [w.write("AB"), w.write([67, 68]), w.write("")], [2, 2, 0]);
w.close();
check("after write", fs.readFile(a), "ABCD");
check("write after close", w.write("x"), 0);
var ap = K.openFile(a, "a");
ap.write("E");
ap.close();
var rw = K.openFile(a, "w+");
rw.write("xyz");
rw.seek(1);
check("w+ reads what it wrote", [fs.readFile(a), rw.read(5)], ["xyz", "yz"]);
rw.close();
check("unknown mode", K.openFile(a, "rw"), undefined);
check("default mode reads", K.openFile(a).read(2), "xy");
check("undefined path", errorOf(function () { K.openFile(); }), "Path is undefined");
check("open missing", errorOf(function () { K.openFile(dir + "/none", "r"); }), "Could not open file : UNKNOWN");
check("SD card", errorOf(function () { K.connectSDCard(); }), "Unimplemented on Linux");
var left = K.openFile(a, "r");
K.unmountSD();
check("unmountSD closes every file", left.read(1), undefined);

fs.unlink(a);
check("directory empties", fs.readdir(dir).length, 2);
fs.unlink(dir);
result = failures.length == 0;
if (!result) print(failures.join("\n"));
