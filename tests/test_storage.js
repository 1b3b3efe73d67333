// Storage and Flash: files in the flash store (names, JSON, partial writes,
// replacement, compaction, free space) and raw flash access with its checks.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function checkThrows(name, fn, message) {
  try {
    fn();
    failures.push(name + ": no exception");
  } catch (e) {
    if (e.message !== message) failures.push(name + ": got " + e);
  }
}
var S = require("Storage");
var F = require("Flash");
S.eraseAll();
var STORE_BYTES = 8192;

check("empty store", JSON.stringify(S.list()), "[]");
check("all free", S.getFree(), STORE_BYTES);
check("missing file", S.read("nothing"), undefined);
check("missing JSON file", S.readJSON("nothing"), undefined);
check("missing ArrayBuffer file", S.readArrayBuffer("nothing"), undefined);

check("write object", S.write("a", {x: 1}), true);
check("object stored as JSON text", S.read("a"), '{"x":1}');
check("readJSON", S.readJSON("a").x, 1);
check("readArrayBuffer", JSON.stringify(S.readArrayBuffer("a")), JSON.stringify([123, 34, 120, 34, 58, 49, 125]));
check("free after one file", S.getFree(), STORE_BYTES - 16 - 8);

check("8 characters are a name", S.write("abcdefgh", "eight"), true);
[
  ["write", function() { S.write("abcdefghijk.json", "long"); }],
  ["read", function() { S.read("abcdefghX"); }],
  ["readJSON", function() { S.readJSON("abcdefghX"); }],
  ["erase", function() { S.erase("abcdefghX"); }],
].forEach(function(c) {
  checkThrows("name over 8 characters: " + c[0], c[1],
              'File name "' + (c[0] == "write" ? "abcdefghijk.json" : "abcdefghX") +
              '" is too long: Storage names have at most 8 characters');
});
check("the 8-character file is untouched", S.read("abcdefgh"), "eight");

// a file filled in two parts
check("create with size", S.write("parts", "hello", 0, 10), true);
check("second part", S.write("parts", "world", 5), true);
check("whole file", S.read("parts"), "helloworld");
checkThrows("overwrite a written part", function() { S.write("parts", "XXXXX", 5); },
            "File already written with different data");
checkThrows("past the declared size", function() { S.write("parts", "toolong", 5); }, "Too much data for file size");
checkThrows("offset into a missing file", function() { S.write("nofile", "x", 4); }, "Unable to find or create file");
check("negative offset refused", S.write("neg", "x", -1), false);

// rewriting: the same content writes nothing, other content replaces the file
var freeBefore = S.getFree();
check("same content", S.write("a", {x: 1}), true);
check("same content uses no space", S.getFree(), freeBefore);
check("other length replaces", S.write("a", "new text"), true);
check("replacement read back", S.read("a"), "new text");
check("old copy is not listed", JSON.stringify(S.list().filter(function(n) { return n == "a"; })), '["a"]');
S.erase("abcdefgh");
check("erased file gone", S.read("abcdefgh"), undefined);
check("erasing a missing file is quiet", S.erase("nothing"), undefined);
var freeDeleted = S.getFree();
S.compact();
check("compaction reclaims deleted files", S.getFree() > freeDeleted, true);
check("files survive compaction", S.read("a") + "," + S.read("parts"), "new text,helloworld");
check("order kept by compaction", JSON.stringify(S.list()), '["parts","a"]');

// filling the store: a full store compacts and then refuses
S.eraseAll();
var chunk = "x".repeat(1000);
var written = 0;
var refused = "";
for (var i = 0; i < 9; i++) {
  try {
    if (S.write("f" + i, chunk)) written++;
  } catch (e) {
    refused = e.message;
  }
}
check("eight 1000-byte files fit", written, 8);
check("the ninth is refused: the store is full", refused, "Storage is full: no room for a file of 1000 bytes (" + S.getFree() + " free)");
S.erase("f0");
S.erase("f1");
check("deleted space is reused after compaction", S.write("big", "y".repeat(1900)), true);
check("big file read back", S.read("big").length, 1900);
try {
  S.write("huge", "z".repeat(9000));
  failures.push("too big for the store: no exception");
} catch (e) {
  check("too big for the store", e.message, "Storage is full: no room for a file of 9000 bytes (" + S.getFree() + " free)");
}
S.eraseAll();

// raw flash
var storeStart = 0x1003E000;
check("page of an address", JSON.stringify(F.getPage(0x10000000 + 1500)), '{"addr":268436480,"length":1024}');
check("no page outside", F.getPage(0), undefined);
check("flash area", JSON.stringify(F.getFree()), '[{"addr":268435456,"length":262144}]');
check("read nothing", F.read(0, storeStart), undefined);
checkThrows("unaligned length", function() { F.write("abc", storeStart); }, "Data and address must be multiples of 4");
checkThrows("unaligned address", function() { F.write("abcd", storeStart + 2); }, "Data and address must be multiples of 4");
checkThrows("no data", function() { F.write(undefined, storeStart); }, "Data is not defined");
checkThrows("address type", function() { F.erasePage("1"); }, "Address should be an integer, got String");
F.write([0xF0, 0x0F, 0xFF, 0x00], storeStart + 1024);
F.write([0x0F, 0xFF, 0x0F, 0xFF], storeStart + 1024);
check("writes only clear bits", JSON.stringify(F.read(4, storeStart + 1024)), "[0,15,15,0]");
F.erasePage(storeStart + 1030);
check("page erased", JSON.stringify(F.read(4, storeStart + 1024)), "[255,255,255,255]");
check("read clipped at the end of flash", JSON.stringify(F.read(4, 0x10040000 - 2)), "[255,255,0,0]");

result = failures.length === 0;
if (!result) print(failures.join("\n"));
