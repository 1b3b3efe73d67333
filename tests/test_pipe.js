// Pipes: chunks per pass, waiting for "drain", "end" and "complete", and the checks when a pipe starts.
var failures = [];
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
    failures.push(name + ": got " + JSON.stringify(actual) + ", expected " + JSON.stringify(expected));
}
function errorOf(fn) {
  try { fn(); return "no exception"; } catch (e) { return e.type + ": " + e.message; }
}
function source(text) {
  return { text: text, closed: 0, reads: [],
    read: function (n) {
      this.reads.push(n);
      if (!this.text.length) return undefined;
      var chunk = this.text.substr(0, n);
      this.text = this.text.substr(n);
      return chunk;
    },
    close: function () { this.closed++; } };
}
function sink(answer) {
  return { got: "", writes: 0, ended: 0, closed: 0,
    write: function (d) { this.got += d; this.writes++; return answer; },
    end: function () { this.ended++; }, close: function () { this.closed++; } };
}
var log = [];

var s1 = source("abcdefghij"), d1 = sink(true);
K.pipe(s1, d1, { chunkSize: 4, complete: function () { log.push("complete1"); } });
check("nothing moves before the loop runs", d1.got, "");

var s2 = source("0123456789"), d2 = sink(false);
require("fs").pipe(s2, d2, { chunkSize: 3, end: false, complete: function () { log.push("complete2"); } });

var s3 = source("xyz"), d3 = sink(true);
check("options must be an object", errorOf(function () { K.pipe(s3, d3, 5); }),
  "TypeError: 'options' must be an object, or undefined");
var s4 = source("pq"), d4 = sink(true);
check("chunkSize must be positive", errorOf(function () { K.pipe(s4, d4, { chunkSize: 0 }); }),
  "TypeError: chunkSize must be an integer > 0");
check("source needs read", errorOf(function () { K.pipe({}, d1); }),
  "Error: Source object does not implement the required read(buffer, length, position) method.");
check("destination needs write", errorOf(function () { K.pipe(s1, {}); }),
  "Error: Destination object does not implement the required write(buffer, length, position) method.");
check("a missing end does nothing", K.pipe(undefined, d1), undefined);

var s5 = source("never ends, but closes"), d5 = sink(true);
s5.read = function () { return ""; };
K.pipe(s5, d5, { complete: function () { log.push("complete5"); } });

// Each step waits for the one before it, so a slow machine that finds two
// steps due at once still lets the events of one reach the next.
function after(ms, steps) {
  if (steps.length) setTimeout(function () { steps[0](); after(ms, steps.slice(1)); }, ms);
}
after(20, [function () {
  check("chunks of chunkSize", [d1.got, d1.writes, s1.reads], ["abcdefghij", 3, [4, 4, 4, 4]]);
  check("both ends closed when done", [d1.ended, d1.closed, s1.closed], [1, 1, 1]);
  check("false from write waits for drain", [d2.got, d2.writes], ["012", 1]);
  d2.emit("drain");
}, function () {
  check("drain resumes one chunk", [d2.got, d2.writes], ["012345", 2]);
  d2.write = function (d) { this.got += d; return true; };
  d2.emit("drain");
}, function () {
  check("end false leaves both open", [d2.got, d2.ended, d2.closed, s2.closed], ["0123456789", 0, 0, 0]);
  check("defaults after a bad option", [d3.got, d4.got], ["xyz", "pq"]);
  check("empty reads move nothing", d5.got, "");
  s5.emit("close");
}, function () {
  check("close of the source finishes the pipe", [d5.ended, d5.closed], [1, 1]);
  check("complete once per pipe", log.sort(), ["complete1", "complete2", "complete5"]);
  result = failures.length == 0;
  if (!result) print(failures.join("\n"));
}]);
