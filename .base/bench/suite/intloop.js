// Integer loops and bit operations: xorshift, popcount and a sieve.
var x = 2463534242, acc = 0;
for (var i = 0; i < 60000; i++) {
  x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
  var v = x >>> 0, bits = 0;
  while (v) { v &= v - 1; bits++; }
  acc = (acc + bits * (i & 7)) | 0;
}
var n = 20000, sieve = [], primes = 0;
for (var k = 0; k <= n; k++) sieve.push(1);
for (var p = 2; p <= n; p++) {
  if (sieve[p]) { primes++; for (var q = p * p; q <= n; q += p) sieve[q] = 0; }
}
print("intloop " + acc + " " + primes);
