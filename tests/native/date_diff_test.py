"""Differential tests of Date against node running in UTC (TZ=UTC, and no
time zone set in kavoro): construction, fields, setters, toISOString and
parsing, between 1901 and 2099 where the four-year leap rule is exact.
The text forms and the deliberate differences are pinned separately."""

import os
import random
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import stdlib_diff_test as common  # noqa: E402
from kvtest import KavoroTestCase, needs, scratch, write_file  # noqa: E402

NODE = shutil.which("node")

FIRST_MS = -2177452800000  # 1901-01-01
LAST_MS = 4102444800000    # 2100-01-01

FIELDS = "[d.getTime(),d.getFullYear(),d.getMonth(),d.getDate(),d.getDay(),d.getHours(),d.getMinutes()," \
         "d.getSeconds(),d.getMilliseconds(),d.getTimezoneOffset(),d.toISOString()]"

CONSTRUCT_CASES = [
    "new Date(0).toISOString()", "new Date(-1).toISOString()", "new Date(951782400000).toISOString()",
    "new Date(2000,1,29).toISOString()", "new Date(1969,11,31).getDate()", "new Date(1968,1,29).getDay()",
    "new Date(1901,0,1,0,0,0,0).getTime()", "new Date(2099,11,31,23,59,59,999).getTime()",
    "new Date(2017,5,15,10,20,30,400).toISOString()", "new Date(2017,0,31,1).getTime()",
    "new Date(1950,6,4,12).getDay()", "new Date(1965,0,1).getDay()", "new Date(1900+70,0,1).getTime()",
    "new Date('2011-10-10').getTime()", "new Date(1234567890123).valueOf()", "new Date(77) * 1",
    "new Date(5000) - new Date(2000)", "String(new Date(NaN).getTime())", "String(new Date(8.64e15 + 1).getTime())",
    "String(new Date(Infinity).getFullYear())", "String(new Date(2017, NaN, 1).getTime())", "new Date(-1e12).getDay()",
]

SETTER_CASES = [
    "(function(){var d=new Date(2017,0,1,12,30,40,500);var r=d.%s;return [String(r),String(d.getTime())]})()" % call
    for call in ["setHours(25)", "setHours(-1)", "setHours(1,2,3,4)", "setMinutes(90)",
                 "setMinutes(5,6)", "setMinutes(5,6,7)", "setSeconds(-1)", "setSeconds(1,2)",
                 "setMilliseconds(1500)", "setMilliseconds(-1)", "setDate(0)", "setDate(32)", "setDate(-400)",
                 "setMonth(1,28)", "setMonth(5)", "setFullYear(2000,1,29)", "setFullYear(1960)",
                 "setFullYear(1960,11)", "setTime(0)", "setTime(-1e12)", "setHours(NaN)", "setTime(1e20)"]
]

PARSE_CASES = [
    "Date.parse('%s')" % text for text in [
        "2011-10-10", "2011-10", "2011", "2011-10-10T14:48:00", "2011-10-10T14:48:00.250",
        "2011-10-10T14:48:00.123Z", "2011-10-10T14:48", "1969-12-31T23:59:59", "1901-01-01",
        "Mon, 25 Dec 1995 13:30:00 GMT", "Mon, 25 Dec 1995 13:30:00 GMT+0130", "Mon, 25 Dec 1995 13:30:00 GMT-0100",
        "Dec 25, 1995 13:30:00 GMT+0100", "Dec 25, 1995 13:30:00 GMT+0800", "Dec 25, 1995 13:30:00",
        "December 25, 1995", "Dec 25, 1995", "Thu, 1 Jan 1970 00:00:00 GMT", "Wed, 31 Dec 1969 23:59:59 GMT",
    ]
] + ["Date.parse(new Date(%d).toISOString())" % ms for ms in (0, -1, 1234567890123, -1e12)]


def random_cases():
    """Fields and ISO text of time values spread over 1901..2099, and dates
    built from random fields (fixed seed)."""
    rng = random.Random(20261221)
    cases = []
    for _ in range(60):
        ms = rng.randrange(FIRST_MS, LAST_MS)
        cases.append("(function(){var d=new Date(%d);return %s})()" % (ms, FIELDS))
        cases.append("Date.parse(new Date(%d).toISOString())" % ms)
    for _ in range(40):
        args = (rng.randint(1901, 2098), rng.randint(0, 11), rng.randint(1, 28), rng.randint(0, 23),
                rng.randint(0, 59), rng.randint(0, 59), rng.randint(0, 999))
        cases.append("new Date(%d,%d,%d,%d,%d,%d,%d).getTime()" % args)
    return cases


@unittest.skipUnless(NODE, "node is not installed")
@needs("executor", "print")
class DateDifferentialTest(KavoroTestCase):

    def compare(self, exprs):
        with scratch() as d:
            write_file(os.path.join(d, "node.js"), common.script_for(exprs, "console.log"))
            env = dict(os.environ, TZ="UTC")
            node = subprocess.run([NODE, "node.js"], cwd=d, capture_output=True, text=True, timeout=60, env=env)
            expected = common.results(node.stdout, len(exprs))
            self.assertNotIn(None, expected, node.stderr)
            write_file(os.path.join(d, "diff.js"), common.script_for(exprs, "print"))
            r = self.kavoro("diff.js", cwd=d)
        got = common.results(r.stdout.replace("\r", ""), len(exprs))
        report = ["%s: kavoro %s, node %s" % (e, g, w) for e, g, w in zip(exprs, got, expected) if g != w]
        self.maxDiff = None
        self.assertEqual(report, [])

    def test_construct_and_read(self):
        self.compare(CONSTRUCT_CASES)

    def test_setters(self):
        self.compare(SETTER_CASES)

    def test_parse(self):
        self.compare(PARSE_CASES)

    def test_random_dates(self):
        self.compare(random_cases())


class DateDeliberateDifferenceTest(KavoroTestCase):
    """Where this Date differs from standard JavaScript on purpose."""

    CASES = [
        # text forms: no zero padding of the day, no zone name
        ("new Date(0).toString()", "Thu Jan 1 1970 00:00:00 GMT+0000"),
        ("new Date(0).toUTCString()", "Thu, 1 Jan 1970 00:00:00 GMT"),
        # the offset's sign is the opposite of the zone's, in minutes
        ("(K.setTimeZone(2), new Date(0).getTimezoneOffset())", "-120"),
        ("(K.setTimeZone(-5.5), new Date(0).getTimezoneOffset())", "330"),
        ("(K.setTimeZone(-5.5), new Date(0).toString())", "Wed Dec 31 1969 18:30:00 GMT-0530"),
        # a missing day is 0, the last day of the month before
        ("new Date(2017, 2).toISOString()", "2017-02-28T00:00:00.000Z"),
        # no carry from month into year, nor from the time fields of the constructor
        ("new Date(2017, 13, 1).toISOString()", "2017-02-01T00:00:00.000Z"),
        ("new Date(2017, 0, 1, 25).toISOString()", "2017-01-01T01:00:00.000Z"),
        ("(function(){var d=new Date(2017,0,1);d.setMonth(13);return d.toISOString()})()",
         "2017-02-01T00:00:00.000Z"),
        # every fourth year is a leap year
        ("new Date(2100, 1, 29).toISOString()", "2100-02-29T00:00:00.000Z"),
        # month-first text without its comma falls back to 1970
        ("new Date(Date.parse('Dec 25 1995')).toISOString()", "1970-12-25T00:00:00.000Z"),
        # optional setter fields that are not numbers keep their values
        ("(function(){var d=new Date(2017,0,1,12,30);d.setHours(1,'x');return d.toISOString()})()",
         "2017-01-01T01:30:00.000Z"),
        # only strings are parsed, and an invalid date prints as text
        ("Date.parse(5)", "0"),
        ("new Date(NaN).toISOString()", "Invalid Date"),
    ]

    def test_cases(self):
        script = "\n".join("K.setTimeZone(0); print('R%d:' + (%s));" % (i, code)
                           for i, (code, _) in enumerate(self.CASES))
        r = self.kavoro("-e", script)
        self.assertEqual(r.returncode, 0, r)
        got = common.results(r.stdout.replace("\r", ""), len(self.CASES))
        report = ["%s: got %s, want %s" % (c, g, w) for (c, w), g in zip(self.CASES, got) if g != w]
        self.assertEqual(report, [])

    def test_object_argument_is_a_type_error(self):
        r = self.kavoro("-e", "new Date({})")
        self.assertEqual(r.returncode, 1, r)
        self.assertIn("Uncaught TypeError: Variables of type Object are not supported in date constructor",
                      r.stdout)


if __name__ == "__main__":
    unittest.main(verbosity=2)
