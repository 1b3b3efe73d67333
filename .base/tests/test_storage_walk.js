// A walk of the flash store reads the whole area at once; what any write
// does to the flash between two walks (Storage calls, raw Flash writes and
// page erases) must show in the next one.
var failures = [];
function check(name, actual, expected) {
  if (actual !== expected)
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
var S = require("Storage");
var F = require("Flash");
var storeStart = 0x1003E000;
// a raw file header: size, an erased replacement word, 8 name bytes
function rawHeader(name, size) {
  var h = [size & 255, (size >> 8) & 255, 0, 0, 255, 255, 255, 255];
  for (var i = 0; i < 8; i++) h.push(i < name.length ? name.charCodeAt(i) : 0);
  return h;
}
var steps = [
  ["empty", function() { S.eraseAll(); }, "[]", undefined],
  ["Storage write", function() { S.write("w1", "abc"); }, '["w1"]', "abc"],
  ["page erased under the store", function() { F.erasePage(storeStart); }, "[]", undefined],
  ["header written raw", function() {
    F.write(rawHeader("w1", 4).concat([100, 101, 102, 103]), storeStart);
  }, '["w1"]', "defg"],
  ["raw replacement mark", function() { F.write([0, 0, 0, 0], storeStart + 4); }, "[]", undefined],
  ["file on a later page", function() {
    F.write(rawHeader("w1", 4).concat([104, 105, 106, 107]), storeStart + 3 * 1024);
  }, '["w1"]', "hijk"],
  ["Storage erase", function() { S.erase("w1"); }, "[]", undefined],
  ["written again", function() { S.write("w1", "lmn"); }, '["w1"]', "lmn"],
];
steps.forEach(function(step) {
  step[1]();
  check(step[0] + ": list", JSON.stringify(S.list()), step[2]);
  check(step[0] + ": read", S.read("w1"), step[3]);
});
S.eraseAll();
result = failures.length === 0;
if (!result) print(failures.join("\n"));
