// Date: construction, local fields in a time zone, setters, text forms and
// parsing, including dates before 1970 and invalid dates.
var fails = [];
function check(name, got, want) {
  var same = (got === want) || (got !== got && want !== want);
  if (!same) fails.push(name + " gave " + got + " expected " + want);
}
function iso(d) { return d.toISOString(); }

K.setTimeZone(0);

var made = [
  ["new Date(0)", iso(new Date(0)), "1970-01-01T00:00:00.000Z"],
  ["new Date(-1)", iso(new Date(-1)), "1969-12-31T23:59:59.999Z"],
  ["new Date(-86400000)", iso(new Date(-86400000)), "1969-12-31T00:00:00.000Z"],
  ["new Date(-86400001)", iso(new Date(-86400001)), "1969-12-30T23:59:59.999Z"],
  ["new Date(2000, 1, 29)", iso(new Date(2000, 1, 29)), "2000-02-29T00:00:00.000Z"],
  ["new Date(2100, 1, 29)", iso(new Date(2100, 1, 29)), "2100-02-29T00:00:00.000Z"],
  ["new Date(1969, 11, 31)", iso(new Date(1969, 11, 31)), "1969-12-31T00:00:00.000Z"],
  ["new Date(1901, 0, 1)", iso(new Date(1901, 0, 1)), "1901-01-01T00:00:00.000Z"],
  ["new Date(1968, 1, 29)", iso(new Date(1968, 1, 29)), "1968-02-29T00:00:00.000Z"],
  ["new Date(2017, 13, 1)", iso(new Date(2017, 13, 1)), "2017-02-01T00:00:00.000Z"],
  ["new Date(2017, -1, 1)", iso(new Date(2017, -1, 1)), "2017-12-01T00:00:00.000Z"],
  ["new Date(2017, 0, 1, 25)", iso(new Date(2017, 0, 1, 25)), "2017-01-01T01:00:00.000Z"],
  ["new Date(2017, 0, 1, 1, 61, 62, 1003)", iso(new Date(2017, 0, 1, 1, 61, 62, 1003)), "2017-01-01T01:01:02.003Z"],
  ["new Date(2017, 0, 1, -1)", iso(new Date(2017, 0, 1, -1)), "2017-01-01T23:00:00.000Z"],
  ["new Date(2017, 0, 32)", iso(new Date(2017, 0, 32)), "2017-02-01T00:00:00.000Z"],
  ["new Date(2017, 2)", iso(new Date(2017, 2)), "2017-02-28T00:00:00.000Z"],
  ["new Date(2017.9, 0.5, 1.5)", iso(new Date(2017.9, 0.5, 1.5)), "2017-01-01T00:00:00.000Z"],
  ["new Date('2011-10-10')", iso(new Date("2011-10-10")), "2011-10-10T00:00:00.000Z"],
  ["new Date(8.64e15)", iso(new Date(8.64e15)), "275755-01-30T00:00:00.000Z"], // the four-year rule holds throughout
];
made.forEach(function (c) { check(c[0], c[1], c[2]); });

// fields of one date each: [time value, year, month, date, day, hours, minutes, seconds, ms]
var fields = [
  [0, 1970, 0, 1, 4, 0, 0, 0, 0],
  [-1, 1969, 11, 31, 3, 23, 59, 59, 999],
  [951782400000, 2000, 1, 29, 2, 0, 0, 0, 0],
  [-2177452800000, 1901, 0, 1, 2, 0, 0, 0, 0],
  [-1e12, 1938, 3, 24, 0, 22, 13, 20, 0],
  [1234567890123, 2009, 1, 13, 5, 23, 31, 30, 123],
  [4102358400000, 2099, 11, 31, 4, 0, 0, 0, 0],
];
fields.forEach(function (c) {
  var d = new Date(c[0]);
  var got = [d.getTime(), d.getFullYear(), d.getMonth(), d.getDate(), d.getDay(), d.getHours(), d.getMinutes(),
             d.getSeconds(), d.getMilliseconds()];
  check("fields of " + c[0], got.join(), c.join());
});
check("valueOf", new Date(1234).valueOf(), 1234);
check("arithmetic", new Date(5000) - new Date(2000), 3000);
check("Date.now is ms", Math.abs(Date.now() - getTime() * 1000) < 1000, true);
check("new Date() is now", Math.abs(new Date().getTime() - Date.now()) < 1000, true);

// invalid dates: not numbers, or beyond +-8.64e15 ms
var invalid = [
  ["new Date(NaN)", new Date(NaN)],
  ["new Date(Infinity)", new Date(Infinity)],
  ["new Date(-Infinity)", new Date(-Infinity)],
  ["new Date(8.64e15 + 1)", new Date(8.64e15 + 1)],
  ["new Date(1e300)", new Date(1e300)],
  ["new Date(2017, NaN)", new Date(2017, NaN)],
  ["new Date(Infinity, 0)", new Date(Infinity, 0)],
  ["new Date(1e9, 0)", new Date(1e9, 0)],
];
invalid.forEach(function (c) {
  var d = c[1];
  check(c[0] + " getTime", d.getTime(), NaN);
  check(c[0] + " getFullYear", d.getFullYear(), NaN);
  check(c[0] + " getDay", d.getDay(), NaN);
  check(c[0] + " toString", d.toString(), "Invalid Date");
  check(c[0] + " toISOString", d.toISOString(), "Invalid Date");
  check(c[0] + " toUTCString", d.toUTCString(), "Invalid Date");
});

// setters: [start, action, expected ISO text, expected result]
var setters = [
  ["setHours(25)", function (d) { return d.setHours(25); }, "2017-01-02T01:30:40.500Z"],
  ["setHours(-1)", function (d) { return d.setHours(-1); }, "2016-12-31T23:30:40.500Z"],
  ["setHours(1, 2, 3, 4)", function (d) { return d.setHours(1, 2, 3, 4); }, "2017-01-01T01:02:03.004Z"],
  ["setHours(1, 'x')", function (d) { return d.setHours(1, "x"); }, "2017-01-01T01:30:40.500Z"],
  ["setMinutes(90)", function (d) { return d.setMinutes(90); }, "2017-01-01T13:30:40.500Z"],
  ["setMinutes(5, 6)", function (d) { return d.setMinutes(5, 6); }, "2017-01-01T12:05:06.500Z"],
  ["setSeconds(-1)", function (d) { return d.setSeconds(-1); }, "2017-01-01T12:29:59.500Z"],
  ["setSeconds(1, 2)", function (d) { return d.setSeconds(1, 2); }, "2017-01-01T12:30:01.002Z"],
  ["setMilliseconds(1500)", function (d) { return d.setMilliseconds(1500); }, "2017-01-01T12:30:41.500Z"],
  ["setDate(0)", function (d) { return d.setDate(0); }, "2016-12-31T12:30:40.500Z"],
  ["setDate(32)", function (d) { return d.setDate(32); }, "2017-02-01T12:30:40.500Z"],
  ["setMonth(1, 28)", function (d) { return d.setMonth(1, 28); }, "2017-02-28T12:30:40.500Z"],
  ["setMonth(13)", function (d) { return d.setMonth(13); }, "2017-02-01T12:30:40.500Z"],
  ["setFullYear(2000, 1, 29)", function (d) { return d.setFullYear(2000, 1, 29); }, "2000-02-29T12:30:40.500Z"],
  ["setFullYear(1960)", function (d) { return d.setFullYear(1960); }, "1960-01-01T12:30:40.500Z"],
  ["setTime(0)", function (d) { return d.setTime(0); }, "1970-01-01T00:00:00.000Z"],
  ["setHours(NaN)", function (d) { return d.setHours(NaN); }, "Invalid Date"],
  ["setTime(1e20)", function (d) { return d.setTime(1e20); }, "Invalid Date"],
];
setters.forEach(function (c) {
  var d = new Date(2017, 0, 1, 12, 30, 40, 500);
  var r = c[1](d);
  check(c[0], iso(d), c[2]);
  check(c[0] + " result", r, d.getTime());
});
var lost = new Date(NaN);
check("setHours on an invalid date", lost.setHours(1), NaN);
check("setFullYear on an invalid date", iso((lost.setFullYear(2001, 1, 3), lost)), "2001-02-03T00:00:00.000Z");

// text forms
var texts = [
  [0, "Thu Jan 1 1970 00:00:00 GMT+0000", "Thu, 1 Jan 1970 00:00:00 GMT"],
  [819898200000, "Mon Dec 25 1995 13:30:00 GMT+0000", "Mon, 25 Dec 1995 13:30:00 GMT"],
  [-1, "Wed Dec 31 1969 23:59:59 GMT+0000", "Wed, 31 Dec 1969 23:59:59 GMT"],
];
texts.forEach(function (c) {
  check("toString " + c[0], new Date(c[0]).toString(), c[1]);
  check("toUTCString " + c[0], new Date(c[0]).toUTCString(), c[2]);
  check("String() " + c[0], String(new Date(c[0])), c[1]);
});

// parsing: [text, time value]
var parsed = [
  ["2011-10-10", 1318204800000],
  ["2011-10", 1317427200000],
  ["2011", 1293840000000],
  ["2011-10-10T14:48:00", 1318258080000],
  ["2011-10-10T14:48:00.25", 1318258080250],
  ["2011-10-10T14:48:00.123Z", 1318258080123],
  ["2011-10-10T14:48", 1318258080000],
  ["1969-12-31T23:59:59", -1000],
  ["Mon, 25 Dec 1995 13:30:00 GMT", 819898200000],
  ["Mon, 25 Dec 1995 13:30:00 GMT+0130", 819892800000],
  ["Mon, 25 Dec 1995 13:30:00 GMT-0100", 819901800000],
  ["Mon, 25 Dec 1995", 819849600000],
  ["Dec 25, 1995 13:30:00 GMT+0100", 819894600000],
  ["Dec 25, 1995 13:30:00 GMT+0800", 819869400000],
  ["Dec 25, 1995 13:30:00 +0100", 819894600000],
  ["December 25, 1995", 819849600000],
  ["Dec 25, 1995", 819849600000],
  ["Dec 25 1995", 30931200000],
  ["Dec", 28857600000],
  ["Thu, 1 Jan 1970 00:00:00 GMT", 0],
  ["2011-10-10 trailing words", 1318204800000],
  ["hello", 0],
  ["", 0],
  ["'unfinished", 0],
  ["0x7db-10-10", 0],
];
parsed.forEach(function (c) { check("Date.parse(" + JSON.stringify(c[0]) + ")", Date.parse(c[0]), c[1]); });
var notStrings = [5, undefined, null, {}, [], true];
notStrings.forEach(function (v) { check("Date.parse(" + v + ")", Date.parse(v), 0); });
check("parse of toUTCString", Date.parse(new Date(1234567890000).toUTCString()), 1234567890000);
check("parse of toISOString", Date.parse(new Date(1234567890123).toISOString()), 1234567890123);

// the time zone: fields and text are local, the time value stays UTC
// [hours given, minutes kept, getTimezoneOffset, toString, getHours]
var zones = [
  [1, 60, -60, "Thu Jan 1 1970 01:00:00 GMT+0100", 1],
  [1.5, 90, -90, "Thu Jan 1 1970 01:30:00 GMT+0130", 1],
  [-2.5, -150, 150, "Wed Dec 31 1969 21:30:00 GMT-0230", 21],
  [5.75, 345, -345, "Thu Jan 1 1970 05:45:00 GMT+0545", 5],
  [1000, 1440, -1440, "Fri Jan 2 1970 00:00:00 GMT+2400", 0],
  [-1e300, -1440, 1440, "Wed Dec 31 1969 00:00:00 GMT-2400", 0],
  [NaN, 0, 0, "Thu Jan 1 1970 00:00:00 GMT+0000", 0],
];
zones.forEach(function (c) {
  K.setTimeZone(c[0]);
  var d = new Date(0);
  check("tz " + c[0] + " getTimezoneOffset", d.getTimezoneOffset(), c[2]);
  check("tz " + c[0] + " toString", d.toString(), c[3]);
  check("tz " + c[0] + " getHours", d.getHours(), c[4]);
  check("tz " + c[0] + " toISOString", d.toISOString(), "1970-01-01T00:00:00.000Z");
  check("tz " + c[0] + " toUTCString", d.toUTCString(), "Thu, 1 Jan 1970 00:00:00 GMT");
});
K.setTimeZone(1);
var local = [
  ["new Date(2017, 0, 1)", new Date(2017, 0, 1).getTime(), 1483225200000],
  ["Date.parse with time", Date.parse("2011-10-10T14:48:00"), 1318254480000],
  ["Date.parse without time", Date.parse("2011-10-10"), 1318204800000],
  ["Date.parse ISO Z", Date.parse("2011-10-10T14:48:00.000Z"), 1318258080000],
  ["Date.parse month first", Date.parse("Dec 25, 1995 13:30:00"), 819894600000],
  ["Date.parse GMT", Date.parse("Mon, 25 Dec 1995 13:30:00 GMT"), 819898200000],
  ["Date.parse day name, no GMT", Date.parse("Mon, 25 Dec 1995 13:30:00"), 819894600000],
  ["setHours in the zone", (function () { var d = new Date(0); d.setHours(0); return d.getTime(); })(), -3600000],
  ["getDate across midnight", new Date(-1800000).getDate(), 1],
  ["getDay across midnight", new Date(-1800000).getDay(), 4],
];
local.forEach(function (c) { check(c[0], c[1], c[2]); });
K.setTimeZone(0);

var error = "";
try { new Date({}); } catch (e) { error = e.toString(); }
check("new Date({})", error, "TypeError: Variables of type Object are not supported in date constructor");
error = "";
try { new Date([1]); } catch (e) { error = e.toString(); }
check("new Date([1])", error, "TypeError: Variables of type Array are not supported in date constructor");
check("typeof new Date()", typeof new Date(), "object");
check("instanceof", new Date(0) instanceof Date, true);

result = fails.length == 0;
if (!result) print(fails.join("\n"));
