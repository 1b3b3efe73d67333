// Number(), its constants, toFixed and the text of numbers in both directions.
var fails = [];
function check(name, got, want) {
  var same = (got === want) || (got !== got && want !== want);
  if (same && want === 0 && 1 / got !== 1 / want) same = false;
  if (!same) fails.push(name + " gave " + got + " expected " + want);
}

var conversions = [
  ["Number()", Number(), 0],
  ["Number('')", Number(""), 0],
  ["Number([])", Number([]), 0],
  ["Number(['7'])", Number(["7"]), 7],
  ["Number([''])", Number([""]), 0],
  ["Number([true])", Number([true]), NaN],
  ["Number([1,2])", Number([1, 2]), NaN],
  ["Number({})", Number({}), NaN],
  ["Number(undefined)", Number(undefined), NaN],
  ["Number(null)", Number(null), 0],
  ["Number(true)", Number(true), 1],
  ["Number('12')", Number("12"), 12],
  ["Number('-4.5')", Number("-4.5"), -4.5],
  ["Number('0x1F')", Number("0x1F"), 31],
  ["Number('1.5e3')", Number("1.5e3"), 1500],
  ["Number('010')", Number("010"), 10],
  ["new Number(3)", new Number(3), 3],
];
conversions.forEach(function (c) { check(c[0], c[1], c[2]); });

check("MAX_VALUE", Number.MAX_VALUE, 1.7976931348623157e308);
check("MIN_VALUE", Number.MIN_VALUE, 2.2250738585072014e-308);
check("NaN", Number.NaN, NaN);
check("POSITIVE_INFINITY", Number.POSITIVE_INFINITY, Infinity);
check("NEGATIVE_INFINITY", Number.NEGATIVE_INFINITY, -Infinity);

var fixed = [
  [3.14159, 2, "3.14"],
  [1, 25, "1.00000000000000000000"],
  [99.99, 1, "100.0"],
  [0.96, 1, "1.0"],
  [2.7, 0, "3"],
  [1.25, 1, "1.3"],
  [1.005, 2, "1.00"],
  [-1.5, 0, "-2"],
  [5, -3, "5"], // clamped
  [0.000001, 3, "0.000"],
  [123.456, 5, "123.45600"],
  [NaN, 2, "NaN"],
  [Infinity, 1, "Infinity"],
];
fixed.forEach(function (c) { check("(" + c[0] + ").toFixed(" + c[1] + ")", c[0].toFixed(c[1]), c[2]); });
// a huge value writes every integer digit and never overruns its buffer
var big = (1e300).toFixed(20);
check("(1e300).toFixed(20) length", big.length, 301 + 1 + 20);
check("(1e300).toFixed(20) start", big.substr(0, 4), "1000");
check("(-1.7976931348623157e308).toFixed(20) length", (-1.7976931348623157e308).toFixed(20).length, 331);

// text -> number is correctly rounded; number -> text is exact
check("0.1+0.2===0.3", 0.1 + 0.2 === 0.3, false);
check("0.3 === 3/10", 0.3 === 3 / 10, true);
check("'0.3'*1 === 0.3", "0.3" * 1 === 0.3, true);
check("'010'*1", "010" * 1, 10);
check("9007199254740993", 9007199254740993, 9007199254740992);
check("2.2250738585072011e-308", 2.2250738585072011e-308 > 0, true);
check("5e-324 > 0", 5e-324 > 0, true);
check("1e400", 1e400, Infinity);
check("1e-400", 1e-400, 0);
check("99999999999999999999", 99999999999999999999, 1e20);
var texts = [
  [0.1, "0.1"],
  [1 / 3, "0.33333333333"],
  [-0.5, "-0.5"],
  [2.9999999999, "2.9999999999"],
  [1e21, "1000000000000000000000"],
  [123456789.125, "123456789.125"],
  [1e-7, "0.0000001"],
  [2147483648, "2147483648"],
  [-2147483649, "-2147483649"],
];
texts.forEach(function (c) { check("String(" + c[1] + ")", String(c[0]), c[1]); });
check("(255).toString(16)", (255).toString(16), "ff");
check("(255.5).toString(16)", (255.5).toString(16), "ff.8");
check("(-255).toString(2)", (-255).toString(2), "-11111111");
check("(1e21).toString(16)", (1e21).toString(16), "3635c9adc5dea00000");
check("(1.7976931348623157e308).toString(2).length", (1.7976931348623157e308).toString(2).length, 1024);

result = fails.length == 0;
if (!result) print(fails.join("\n"));
