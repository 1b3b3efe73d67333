// Allocation-heavy binary trees.
function make(depth) {
  if (depth === 0) return { l: null, r: null };
  return { l: make(depth - 1), r: make(depth - 1) };
}
function check(t) { return t.l === null ? 1 : 1 + check(t.l) + check(t.r); }
var total = 0;
for (var i = 0; i < 8; i++) total += check(make(9));
var longLived = make(10);
total += check(longLived);
print("trees " + total);
