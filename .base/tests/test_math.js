// The Math object: constants, rounding, powers, trigonometry, min/max and the
// float remainder behind %.
var fails = [];
var NEG0 = 1 / -Infinity;
function check(name, got, want) {
  var same = (got === want) || (got !== got && want !== want);
  if (same && want === 0 && 1 / got !== 1 / want) same = false;
  if (!same) fails.push(name + " gave " + got + " expected " + want);
}
function near(name, got, want) {
  if (!(Math.abs(got - want) <= 1e-15 * Math.max(1, Math.abs(want)))) fails.push(name + " gave " + got + " expected about " + want);
}

var cases = [
  ["round(2.5)", Math.round(2.5), 2],
  ["round(-2.5)", Math.round(-2.5), -2],
  ["round(2.6)", Math.round(2.6), 3],
  ["round(-3.7)", Math.round(-3.7), -4],
  ["round(-0.2)", Math.round(-0.2), NEG0],
  ["round(-0)", Math.round(NEG0), NEG0],
  ["round(0.2)", Math.round(0.2), 0],
  ["round(2147483648.7)", Math.round(2147483648.7), 2147483649],
  ["round(1e300)", Math.round(1e300), 1e300],
  ["round(-1e20)", Math.round(-1e20), -1e20],
  ["round(4503599627370497)", Math.round(4503599627370497), 4503599627370497],
  ["round(NaN)", Math.round(NaN), NaN],
  ["round(Infinity)", Math.round(Infinity), Infinity],
  ["round(-Infinity)", Math.round(-Infinity), -Infinity],
  ["pow(2,3)", Math.pow(2, 3), 8],
  ["pow(2,10)", Math.pow(2, 10), 1024],
  ["pow(10,10)", Math.pow(10, 10), 10000000000],
  ["pow(10,-2)", Math.pow(10, -2), 0.01],
  ["pow(-2,3)", Math.pow(-2, 3), -8],
  ["pow(-2,11)", Math.pow(-2, 11), -2048],
  ["pow(-8,1/3)", Math.pow(-8, 1 / 3), NaN],
  ["pow(0,2)", Math.pow(0, 2), 0],
  ["pow(2,0.5)", Math.pow(2, 0.5), Math.SQRT2],
  ["pow(2,-1)", Math.pow(2, -1), 0.5],
  ["pow(NaN,0)", Math.pow(NaN, 0), 1],
  ["pow(1,Infinity)", Math.pow(1, Infinity), NaN],
  ["pow(2,NaN)", Math.pow(2, NaN), NaN],
  ["sqrt(9)", Math.sqrt(9), 3],
  ["sqrt(100)", Math.sqrt(100), 10],
  ["sqrt(2)", Math.sqrt(2), Math.SQRT2],
  ["sqrt(-1)", Math.sqrt(-1), NaN],
  ["acos(-1)", Math.acos(-1), Math.PI],
  ["acos(1)", Math.acos(1), 0],
  ["asin(1)", Math.asin(1), Math.PI / 2],
  ["asin(2)", Math.asin(2), NaN],
  ["atan2(1,1)", Math.atan2(1, 1), Math.PI / 4],
  ["cos(0)", Math.cos(0), 1],
  ["sin(0)", Math.sin(0), 0],
  ["tan(0)", Math.tan(0), 0],
  ["exp(0)", Math.exp(0), 1],
  ["log(1)", Math.log(1), 0],
  ["floor(-1.5)", Math.floor(-1.5), -2],
  ["ceil(-1.5)", Math.ceil(-1.5), -1],
  ["abs(-5)", Math.abs(-5), 5],
  ["abs(-0)", Math.abs(NEG0), 0],
  ["abs('-3')", Math.abs("-3"), 3],
  ["max()", Math.max(), -Infinity],
  ["min()", Math.min(), Infinity],
  ["min(3,1,2)", Math.min(3, 1, 2), 1],
  ["max(3,1,2)", Math.max(3, 1, 2), 3],
  ["max(1,NaN)", Math.max(1, NaN), NaN],
  ["min(NaN,1)", Math.min(NaN, 1), NaN],
  ["max('5',2)", Math.max("5", 2), 5],
  ["wrap(12,10)", Math.wrap(12, 10), 2],
  ["wrap(-12,10)", Math.wrap(-12, 10), -2],
  ["clip(15,0,10)", Math.clip(15, 0, 10), 10],
  ["clip(-5,0,10)", Math.clip(-5, 0, 10), 0],
  ["clip(5,0,10)", Math.clip(5, 0, 10), 5],
  ["5.5%2", 5.5 % 2, 1.5],
  ["-5.5%2", -5.5 % 2, -1.5],
  ["5.5%-2", 5.5 % -2, 1.5],
  ["5.5%0", 5.5 % 0, NaN],
  ["5.5%Infinity", 5.5 % Infinity, 5.5],
  ["Infinity%2", Infinity % 2, NaN],
  ["1e300%3", 1e300 % 3, 0],
  ["0.3%0.1", 0.3 % 0.1, 0.09999999999999998],
];
cases.forEach(function (c) { check(c[0], c[1], c[2]); });

near("cos(PI)", Math.cos(Math.PI), -1);
near("sin(PI/2)", Math.sin(Math.PI / 2), 1);
near("tan(PI/4)", Math.tan(Math.PI / 4), 1);
near("log(E)", Math.log(Math.E), 1);
near("exp(1)", Math.exp(1), Math.E);
check("PI", Math.PI, 3.141592653589793);
check("E", Math.E, 2.718281828459045);
check("LN2", Math.LN2, 0.6931471805599453);
check("LN10", Math.LN10, 2.302585092994046);
check("LOG2E", Math.LOG2E, 1.4426950408889634);
check("LOG10E", Math.LOG10E, 0.4342944819032518);
check("SQRT1_2", Math.SQRT1_2, 0.7071067811865476);
check("typeof Math", typeof Math, "function");

var lo = 1, hi = 0, distinct = {};
for (var i = 0; i < 200; i++) {
  var r = Math.random();
  if (r < lo) lo = r;
  if (r > hi) hi = r;
  distinct[r] = 1;
}
check("random in range", lo >= 0 && hi <= 1, true);
check("random varies", Object.keys(distinct).length > 190, true);

result = fails.length == 0;
if (!result) print(fails.join("\n"));
