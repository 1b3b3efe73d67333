"""Dates and the time zone are part of the saved state: they survive save(),
a restart of the process and load(), and reset() drops the time zone."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvtest import KavoroTestCase, scratch  # noqa: E402

REPORT = ('function onInit() { print("dates", JSON.stringify([dates[0].getTime(), dates[1].getHours(),'
          ' dates[1].getTimezoneOffset(), dates[1] instanceof Date, dates[1].toISOString()]),'
          ' dates[1].toString()); }')
SAVED = ('dates [0,10,-120,true,"2017-06-15T08:20:00.000Z"] Thu Jun 15 2017 10:20:00 GMT+0200\n')


class DateSaveTest(KavoroTestCase):
    def js(self, code, cwd):
        result = self.kavoro("-e", code, cwd=cwd, timeout=30)
        self.assertEqual(result.returncode, 0, result)
        return result.stdout.replace("\r\n", "\n")

    def test_dates_and_zone_survive_restart_and_load(self):
        with scratch() as cwd:
            self.js('K.setTimeZone(2); var dates = [new Date(0), new Date(2017, 5, 15, 10, 20)];' + REPORT +
                    'save()', cwd)
            out = self.js('dates[1].setHours(1); K.setTimeZone(0); print("changed", dates[1].toString());'
                          'load(); setTimeout(function(){}, 1)', cwd)
            self.assertTrue(out.startswith("Loading "), out)
            self.assertEqual(out.count(SAVED), 2, "at start-up and again after load(): " + out)
            self.assertIn("changed Wed Jun 14 2017 23:20:00 GMT+0000\n", out)
            self.assertTrue(out.endswith(SAVED), out)

    def test_reset_drops_the_zone(self):
        with scratch() as cwd:
            self.js('K.setBootCode("print(\'offset\', new Date(0).getTimezoneOffset())", true);'
                    'K.setTimeZone(-3); print("before", new Date(0).getTimezoneOffset()); reset()', cwd)
            out = self.js('print("started")', cwd)
            self.assertEqual(out, "offset 0\nstarted\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
