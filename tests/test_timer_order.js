// Timers fire in due order, pass their extra arguments, run strings as code,
// and can be cleared from inside another callback of the same pass.
var log = [];
setTimeout(function() { log.push("c"); }, 30);
setTimeout(function(x, y) { log.push("a" + x + y); }, 5, 1, 2);
setTimeout("log.push('b')", 15);
var doomed = setTimeout(function() { log.push("never"); }, 20);
setTimeout(function() { clearTimeout(doomed); }, 19);
var n = 0;
var iv = setInterval(function() { n++; if (n == 3) clearInterval(iv); }, 2);
var changed = setInterval(function() { log.push("i"); clearInterval(changed); }, 100000);
changeInterval(changed, 40);
var caught = "";
try { clearTimeout(9999); } catch (e) { caught = e.message; }
setTimeout(function() {
  result = log.join() == "a12,b,c,i" && n == 3 && caught == "Unknown Timeout";
}, 60);
