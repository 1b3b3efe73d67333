// Promise: handlers run from the event queue, chains, Promise.all/resolve/reject, late handlers.
var failures = [];
function check(name, actual, expected) {
  if (JSON.stringify(actual) !== JSON.stringify(expected))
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

new Promise(function (r) { r(1); }).then(function (v) { log.push("then" + v); });
log.push("sync");

var two = Promise.resolve(2);
var chained = two.then(function (v) { log.push("first" + v); return v * 10; });
two.then(function (v) { log.push("second" + v); return -1; });
chained.then(function (v) { log.push("chained" + v); });

Promise.reject(3).then(function () { log.push("never"); }).catch(function (v) { log.push("caught" + v); });

new Promise(function (r) { r(4); }).then(function (v) {
  return new Promise(function (r) { setTimeout(function () { r(v + 1); }, 5); });
}).then(function (v) { log.push("followed" + v); });

var settleTwice = new Promise(function (resolve, reject) { resolve(5); resolve(6); reject(7); });
settleTwice.then(function (v) { log.push("once" + v); }, function () { log.push("rejectedAfter"); });

new Promise(function () { throw 8; }).catch(function (e) { log.push("executor" + e); });
Promise.resolve(9).then(function () { throw 10; }).catch(function (e) { log.push("handler" + e); });

var slow = new Promise(function (r) { setTimeout(function () { r("p2"); }, 10); });
Promise.all([Promise.resolve("p1"), 5, slow]).then(function (a) { log.push("all" + JSON.stringify(a)); });
Promise.all([1, 2]).then(function (a) { log.push("plain" + JSON.stringify(a)); });
Promise.all([Promise.reject("r1"), Promise.reject("r2"), slow]).catch(function (e) { log.push("allFail" + e); });
Promise.all([]).then(function (a) { log.push("empty" + a.length); });

new Promise(function (r) { r(Promise.resolve(11)); }).then(function (v) { log.push("adopted" + v); });
Promise.resolve({ q: 12, then: function (r) { r(this.q); } }).then(function (v) { log.push("thenable" + v); });
check("resolve returns a promise as is", Promise.resolve(two) === two, true);

// Handlers added once the promise has settled still run and settle their chain.
var early = Promise.resolve(13);
var earlyRejected = Promise.reject(14);
earlyRejected.catch(function () {});
setTimeout(function () {
  early.then(function (v) { log.push("late" + v); return v + 1; }).then(function (v) { log.push("lateChain" + v); });
  earlyRejected.catch(function (v) { log.push("lateCatch" + v); return "ok"; }).then(function (v) { log.push("afterCatch" + v); });
}, 20);

checkThrows("then needs a function", function () { two.then(5); }, "TypeError", "Callback must be a function, got Number");
checkThrows("catch needs a function", function () { two.catch("x"); }, "TypeError", "Callback must be a function, got String");
checkThrows("all needs an iterable", function () { Promise.all(5); }, "TypeError", "Expecting something iterable, got Number");
check("a new promise is a Promise", new Promise(function () {}) instanceof Promise, true);

setTimeout(function () {
  check("every handler ran once", log.slice().sort(), ["adopted11", "afterCatchok", "allFailr1", "all[\"p1\",5,\"p2\"]",
    "caught3", "chained20", "empty0", "executor8", "first2", "followed5", "handler10", "late13", "lateCatch14",
    "lateChain14", "once5", "plain[1,2]", "second2", "sync", "then1", "thenable12"]);
  function before(a, b) {
    if (!(log.indexOf(a) >= 0 && log.indexOf(a) < log.indexOf(b))) failures.push(a + " should come before " + b);
  }
  before("sync", "then1");
  before("first2", "second2");
  before("first2", "chained20");
  before("late13", "lateChain14");
  before("lateCatch14", "afterCatchok");
  result = failures.length == 0;
  if (!result) print(failures.join("\n"));
}, 40);
