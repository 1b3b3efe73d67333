// Timers fire in due order, pass their extra arguments, run strings as code,
// and can be cleared or changed from inside another callback. Due times are
// spread 50 ms or more apart, since timers due in one pass run in list order.
var log = [];
setTimeout(function() { log.push("c"); }, 120);
setTimeout(function(x, y) { log.push("a" + x + y); }, 5, 1, 2);
setTimeout("log.push('b')", 60);
var doomed = setTimeout(function() { log.push("never"); }, 150);
setTimeout(function() { clearTimeout(doomed); }, 40);
var n = 0;
var iv = setInterval(function() { n++; if (n == 3) clearInterval(iv); }, 2);
var changed = setInterval(function() { log.push("i"); clearInterval(changed); }, 100000);
changeInterval(changed, 180);
var caught = "";
try { clearTimeout(9999); } catch (e) { caught = e.message; }
setTimeout(function() {
  result = log.join() == "a12,b,c,i" && n == 3 && caught == "Unknown Timeout";
}, 260);
