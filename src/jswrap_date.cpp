/*
 * The Date class: constructor, Date.now, Date.parse and Date.prototype.
 *
 * A Date is an object whose member "ms" holds the time value. Local time is
 * UTC plus the hidden-root member "tz" (minutes). Fields given by scripts
 * are handled as doubles until the time value is clipped to +-8.64e15 ms,
 * so no double is ever turned into an integer that cannot hold it; only
 * clipped values are split into integer fields, with floored division so
 * that days before 1970 fall on the right date and weekday.
 */
#include "jswrap_date.h"

#include <cmath>
#include <cstring>

#include "jshardware.h"
#include "jslex.h"
#include "jsparse.h"
#include "jsutils.h"
#include "jswrapper.h"

#define MS_PER_DAY 86400000LL
#define MAX_TIME_VALUE 8.64e15
#define MAX_ZONE_MINUTES 1440
#define DATE_MS_NAME "ms"
#define TIME_ZONE_NAME "tz"

static const int16_t DAYS[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
static const int16_t LPDAYS[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};
static const int16_t YDAYS[4] = {0, 365, 730, 1096};
static const char *const MONTHNAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
static const char *const DAYNAMES[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

/* Local date and time fields as script-given numbers, possibly out of range. */
typedef struct DateFields {
  JsVarFloat year, month, day, hour, min, sec, ms;
} DateFields;

static int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

static int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

static JsVarFloat floorModFloat(JsVarFloat a, JsVarFloat b) {
  JsVarFloat r = fmod(a, b);
  return r < 0 ? r + b : r;
}

static bool isValidTime(JsVarFloat ms) { return std::isfinite(ms) && fabs(ms) <= MAX_TIME_VALUE; }

static JsVarFloat timeClip(JsVarFloat ms) { return isValidTime(ms) ? ms : NAN; }

static int clampTimeZone(JsVarFloat minutes) {
  if (std::isnan(minutes)) return 0;
  if (minutes > MAX_ZONE_MINUTES) return MAX_ZONE_MINUTES;
  if (minutes < -MAX_ZONE_MINUTES) return -MAX_ZONE_MINUTES;
  return (int)minutes;
}

int getTimeZone(void) {
  return clampTimeZone(jsvGetFloatAndUnLock(jsvObjectGetChild(execInfo.hiddenRoot, TIME_ZONE_NAME, 0)));
}

void setTimeZone(JsVarFloat minutes) {
  jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, TIME_ZONE_NAME, jsvNewFromInteger(clampTimeZone(minutes)));
}

TimeInDay getTimeFromMilliSeconds(JsVarFloat ms, bool forceGMT) {
  TimeInDay td;
  td.zone = forceGMT ? 0 : getTimeZone();
  int64_t t = (isValidTime(ms) ? (int64_t)floor(ms) : 0) + (int64_t)td.zone * 60000;
  td.daysSinceEpoch = floorDiv(t, MS_PER_DAY);
  int64_t r = t - td.daysSinceEpoch * MS_PER_DAY;
  td.hour = (int)(r / 3600000);
  td.min = (int)(r / 60000 % 60);
  td.sec = (int)(r / 1000 % 60);
  td.ms = (int)(r % 1000);
  return td;
}

JsVarFloat fromTimeInDay(const TimeInDay *td) {
  return (((JsVarFloat)td->hour * 60 + td->min - td->zone) * 60 + td->sec) * 1000 + td->ms +
         (JsVarFloat)td->daysSinceEpoch * MS_PER_DAY;
}

CalendarDate getCalendarDate(int64_t daysSinceEpoch) {
  CalendarDate date;
  date.daysSinceEpoch = daysSinceEpoch;
  int64_t cycle = floorDiv(daysSinceEpoch, 1461);
  int dayInCycle = (int)(daysSinceEpoch - cycle * 1461);
  int yearInCycle = dayInCycle < 365 ? 0 : dayInCycle < 730 ? 1 : dayInCycle < 1096 ? 2 : 3;
  date.year = (int)(1970 + 4 * cycle + yearInCycle);
  int dayInYear = dayInCycle - YDAYS[yearInCycle];
  const int16_t *monthStarts = yearInCycle == 2 ? LPDAYS : DAYS;
  date.month = 11;
  while (monthStarts[date.month] > dayInYear) date.month--;
  date.day = dayInYear - monthStarts[date.month] + 1;
  date.dow = (int)floorMod(daysSinceEpoch + 4, 7);
  return date;
}

/* Day number of finite, whole-number fields, in doubles so that any year a
 * script gives stays defined; out-of-range results are clipped later. */
static JsVarFloat dayNumber(JsVarFloat year, JsVarFloat month, JsVarFloat day) {
  JsVarFloat y = year - 1970;
  int monthIndex = (int)floorModFloat(month, 12);
  int yearInCycle = (int)floorModFloat(y, 4);
  const int16_t *monthStarts = yearInCycle == 2 ? LPDAYS : DAYS;
  return 1461 * floor(y / 4) + YDAYS[yearInCycle] + monthStarts[monthIndex] + day - 1;
}

int64_t fromCalenderDate(const CalendarDate *date) {
  return (int64_t)dayNumber(date->year, date->month, date->day);
}

int getMonth(const char *name) {
  for (int i = 0; i < 12; i++)
    if (strncmp(name, MONTHNAMES[i], 3) == 0) return i;
  return -1;
}

static bool fieldsAreFinite(const DateFields *f) {
  return std::isfinite(f->year) && std::isfinite(f->month) && std::isfinite(f->day) && std::isfinite(f->hour) &&
         std::isfinite(f->min) && std::isfinite(f->sec) && std::isfinite(f->ms);
}

static JsVarFloat timeFromFields(const DateFields *f, int zone) {
  if (!fieldsAreFinite(f)) return NAN;
  JsVarFloat days = dayNumber(f->year, f->month, f->day);
  JsVarFloat ms = ((f->hour * 60 + f->min - zone) * 60 + f->sec) * 1000 + f->ms + days * MS_PER_DAY;
  return timeClip(ms);
}

static DateFields fieldsFromTime(JsVarFloat ms) {
  TimeInDay td = getTimeFromMilliSeconds(ms, false);
  CalendarDate date = getCalendarDate(td.daysSinceEpoch);
  return DateFields{(JsVarFloat)date.year, (JsVarFloat)date.month, (JsVarFloat)date.day, (JsVarFloat)td.hour,
                    (JsVarFloat)td.min,    (JsVarFloat)td.sec,     (JsVarFloat)td.ms};
}

JsVar *jswrap_date_from_milliseconds(JsVarFloat ms) {
  JsVar *d = jspNewObject(0, "Date");
  if (d) jsvObjectSetChildAndUnLock(d, DATE_MS_NAME, jsvNewFromFloat(timeClip(ms)));
  return d;
}

static JsVarFloat dateGetMs(JsVar *date) {
  if (!jsvIsObject(date)) return NAN;
  return jsvGetFloatAndUnLock(jsvObjectGetChild(date, DATE_MS_NAME, 0));
}

static JsVarFloat dateSetMs(JsVar *date, JsVarFloat ms) {
  ms = timeClip(ms);
  if (jsvIsObject(date)) jsvObjectSetChildAndUnLock(date, DATE_MS_NAME, jsvNewFromFloat(ms));
  return ms;
}

/* ---------------------------------------------------------------- parsing */

/* The whole token as a decimal number (never octal or hexadecimal), with
 * its fraction in thousandths; huge numbers saturate. */
static bool tokenDecimal(int *whole, int *thousandths) {
  if (lex->tk != LEX_INT && !(lex->tk == LEX_FLOAT && thousandths)) return false;
  const char *text = jslGetTokenValueAsString();
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; text++)
    if (value < 1000000000) value = value * 10 + (*text - '0');
  if (value > 1000000000) value = 1000000000;
  int fraction = 0;
  if (*text == '.') {
    text++;
    for (int scale = 100; *text >= '0' && *text <= '9'; text++, scale /= 10) fraction += (*text - '0') * scale;
  }
  if (*text) return false;
  *whole = (int)value;
  if (thousandths) *thousandths = fraction;
  return true;
}

static bool takeInteger(int *value) {
  if (!tokenDecimal(value, nullptr)) return false;
  jslGetNextToken();
  return true;
}

static bool takeChar(int ch) {
  if (lex->tk != ch) return false;
  jslGetNextToken();
  return true;
}

static bool tokenIsId(const char *name) { return lex->tk == LEX_ID && strcmp(jslGetTokenValueAsString(), name) == 0; }

/* The rest of a time after its hour: ":" minutes ":" seconds, then an
 * optional "GMT" (or ISO's "Z") and an optional signed hhmm offset. */
static void parseTimeAfterHour(TimeInDay *time) {
  if (!takeChar(':') || !takeInteger(&time->min)) return;
  if (!takeChar(':') || !tokenDecimal(&time->sec, &time->ms)) return;
  jslGetNextToken();
  if (tokenIsId("GMT") || tokenIsId("Z")) {
    time->zone = 0;
    jslGetNextToken();
  }
  if (lex->tk == '+' || lex->tk == '-') {
    int sign = lex->tk == '-' ? -1 : 1;
    jslGetNextToken();
    int hhmm;
    if (takeInteger(&hhmm)) time->zone = sign * ((hhmm / 100) * 60 + hhmm % 100);
  }
}

static void parseOptionalTime(TimeInDay *time) {
  if (takeInteger(&time->hour)) parseTimeAfterHour(time);
}

/* Reads the current lexer's text as one of the three date forms; false
 * when it matches none. */
static bool parseDateTokens(TimeInDay *time, CalendarDate *date) {
  if (lex->tk == LEX_ID) {
    const char *word = jslGetTokenValueAsString();
    bool dayNameFirst = false;
    for (int i = 0; i < 7; i++) dayNameFirst |= strcmp(word, DAYNAMES[i]) == 0;
    if (dayNameFirst) {
      time->zone = getTimeZone();
      jslGetNextToken();
      if (!takeChar(',') || !takeInteger(&date->day)) return true;
      if (lex->tk != LEX_ID) return true;
      int month = getMonth(jslGetTokenValueAsString());
      if (month < 0) return true;
      date->month = month;
      jslGetNextToken();
      if (takeInteger(&date->year)) parseOptionalTime(time);
      return true;
    }
    int month = getMonth(word);
    if (month < 0) return false;
    date->month = month;
    time->zone = getTimeZone();
    jslGetNextToken();
    if (!takeInteger(&date->day) || !takeChar(',') || !takeInteger(&date->year)) {
      date->year = 1970;
      return true;
    }
    parseOptionalTime(time);
    return true;
  }
  if (!takeInteger(&date->year)) return false;
  int month, day;
  if (!takeChar('-') || !takeInteger(&month)) return true;
  if (month >= 1 && month <= 12) date->month = month - 1;
  if (!takeChar('-') || !takeInteger(&day)) return true;
  date->day = day;
  if (lex->tk == LEX_ID && jslGetTokenValueAsString()[0] == 'T') {
    const char *hour = jslGetTokenValueAsString() + 1;
    int value = 0;
    while (*hour >= '0' && *hour <= '9' && value < 100) value = value * 10 + (*hour++ - '0');
    if (*hour) return true;
    time->hour = value;
    time->zone = getTimeZone();
    jslGetNextToken();
    parseTimeAfterHour(time);
  }
  return true;
}

//@jsw static Date parse jsvar -> float
JsVarFloat jswrap_date_parse(JsVar *str) {
  if (!jsvIsString(str)) return 0;
  TimeInDay time = {0, 0, 0, 0, 0, 0};
  CalendarDate date = {0, 1, 0, 1970, 0};
  JsLex dateLex;
  JsLex *oldLex = jslSetLex(&dateLex);
  jslInit(str);
  bool matched = parseDateTokens(&time, &date);
  jslKill();
  jslSetLex(oldLex);
  if (!matched) return 0;
  time.daysSinceEpoch = fromCalenderDate(&date);
  return timeClip(fromTimeInDay(&time));
}

/* ---------------------------------------------------------------- construction */

//@jsw static Date now - -> float
JsVarFloat jswrap_date_now(void) {
  return (JsVarFloat)jshGetSystemTime() / (JsVarFloat)jshGetTimeFromMilliseconds(1000) * 1000;
}

static JsVarFloat fieldArgument(JsVar *args, int index) {
  JsVar *arg = jsvGetArrayItem(args, index);
  JsVarFloat value = arg ? trunc(jsvGetFloat(arg)) : 0;
  jsvUnLock(arg);
  return value;
}

//@jsw constructor Date Date argarray -> jsvar
JsVar *jswrap_date_constructor(JsVar *args) {
  JsVarInt count = jsvGetArrayLength(args);
  JsVarFloat ms = 0;
  if (count == 0) {
    ms = jswrap_date_now();
  } else if (count == 1) {
    JsVar *arg = jsvGetArrayItem(args, 0);
    if (jsvIsNumeric(arg)) ms = jsvGetFloat(arg);
    else if (jsvIsString(arg)) ms = jswrap_date_parse(arg);
    else jsExceptionHere(JSET_TYPEERROR, "Variables of type %t are not supported in date constructor", arg);
    jsvUnLock(arg);
  } else {
    DateFields f;
    f.year = fieldArgument(args, 0);
    f.month = fieldArgument(args, 1);
    f.day = fieldArgument(args, 2);
    f.hour = floorModFloat(fieldArgument(args, 3), 24);
    f.min = floorModFloat(fieldArgument(args, 4), 60);
    f.sec = floorModFloat(fieldArgument(args, 5), 60);
    f.ms = floorModFloat(fieldArgument(args, 6), 1000);
    ms = timeFromFields(&f, getTimeZone());
  }
  return jswrap_date_from_milliseconds(ms);
}

/* ---------------------------------------------------------------- getters */

//@jsw method Date getTime this -> float
//@jsw method Date valueOf this -> float
JsVarFloat jswrap_date_getTime(JsVar *parent) { return dateGetMs(parent); }

//@jsw method Date setTime this,float -> float
JsVarFloat jswrap_date_setTime(JsVar *parent, JsVarFloat timeValue) { return dateSetMs(parent, timeValue); }

//@jsw method Date getTimezoneOffset this -> int
JsVarInt jswrap_date_getTimezoneOffset(JsVar *parent) {
  NOT_USED(parent);
  return -getTimeZone();
}

/* A local field of a date as a number, or NaN for an invalid date. */
static JsVar *localField(JsVar *parent, JsVarFloat DateFields::*field) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) return jsvNewFromFloat(NAN);
  DateFields f = fieldsFromTime(ms);
  return jsvNewFromInteger((JsVarInt)(f.*field));
}

//@jsw method Date getHours this -> jsvar
JsVar *jswrap_date_getHours(JsVar *parent) { return localField(parent, &DateFields::hour); }

//@jsw method Date getMinutes this -> jsvar
JsVar *jswrap_date_getMinutes(JsVar *parent) { return localField(parent, &DateFields::min); }

//@jsw method Date getSeconds this -> jsvar
JsVar *jswrap_date_getSeconds(JsVar *parent) { return localField(parent, &DateFields::sec); }

//@jsw method Date getMilliseconds this -> jsvar
JsVar *jswrap_date_getMilliseconds(JsVar *parent) { return localField(parent, &DateFields::ms); }

//@jsw method Date getDate this -> jsvar
JsVar *jswrap_date_getDate(JsVar *parent) { return localField(parent, &DateFields::day); }

//@jsw method Date getMonth this -> jsvar
JsVar *jswrap_date_getMonth(JsVar *parent) { return localField(parent, &DateFields::month); }

//@jsw method Date getFullYear this -> jsvar
JsVar *jswrap_date_getFullYear(JsVar *parent) { return localField(parent, &DateFields::year); }

//@jsw method Date getDay this -> jsvar
JsVar *jswrap_date_getDay(JsVar *parent) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) return jsvNewFromFloat(NAN);
  return jsvNewFromInteger(getCalendarDate(getTimeFromMilliSeconds(ms, false).daysSinceEpoch).dow);
}

/* ---------------------------------------------------------------- setters */

/* The setters replace a run of local fields: the first always (NaN when it
 * is not a number), the following ones only when given as numbers. Fields
 * out of range carry into the next larger one, except the month, which is
 * taken modulo 12 like everywhere else. */
static JsVarFloat setLocalFields(JsVar *parent, JsVarFloat DateFields::*const *fields, JsVar **values, int count,
                                 bool invalidStartsAtZero) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) {
    if (!invalidStartsAtZero) return dateSetMs(parent, NAN);
    ms = 0;
  }
  DateFields f = fieldsFromTime(ms);
  for (int i = 0; i < count; i++) {
    if (i == 0 || jsvIsNumeric(values[i])) f.*fields[i] = trunc(jsvGetFloat(values[i]));
  }
  return dateSetMs(parent, timeFromFields(&f, getTimeZone()));
}

//@jsw method Date setHours this,jsvar,jsvar,jsvar,jsvar -> float
JsVarFloat jswrap_date_setHours(JsVar *parent, JsVar *hours, JsVar *minutes, JsVar *seconds, JsVar *milliseconds) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::hour, &DateFields::min, &DateFields::sec,
                                                   &DateFields::ms};
  JsVar *values[] = {hours, minutes, seconds, milliseconds};
  return setLocalFields(parent, fields, values, 4, false);
}

//@jsw method Date setMinutes this,jsvar,jsvar,jsvar -> float
JsVarFloat jswrap_date_setMinutes(JsVar *parent, JsVar *minutes, JsVar *seconds, JsVar *milliseconds) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::min, &DateFields::sec, &DateFields::ms};
  JsVar *values[] = {minutes, seconds, milliseconds};
  return setLocalFields(parent, fields, values, 3, false);
}

//@jsw method Date setSeconds this,jsvar,jsvar -> float
JsVarFloat jswrap_date_setSeconds(JsVar *parent, JsVar *seconds, JsVar *milliseconds) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::sec, &DateFields::ms};
  JsVar *values[] = {seconds, milliseconds};
  return setLocalFields(parent, fields, values, 2, false);
}

//@jsw method Date setMilliseconds this,jsvar -> float
JsVarFloat jswrap_date_setMilliseconds(JsVar *parent, JsVar *milliseconds) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::ms};
  return setLocalFields(parent, fields, &milliseconds, 1, false);
}

//@jsw method Date setDate this,jsvar -> float
JsVarFloat jswrap_date_setDate(JsVar *parent, JsVar *day) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::day};
  return setLocalFields(parent, fields, &day, 1, false);
}

//@jsw method Date setMonth this,jsvar,jsvar -> float
JsVarFloat jswrap_date_setMonth(JsVar *parent, JsVar *month, JsVar *day) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::month, &DateFields::day};
  JsVar *values[] = {month, day};
  return setLocalFields(parent, fields, values, 2, false);
}

//@jsw method Date setFullYear this,jsvar,jsvar,jsvar -> float
JsVarFloat jswrap_date_setFullYear(JsVar *parent, JsVar *year, JsVar *month, JsVar *day) {
  static JsVarFloat DateFields::*const fields[] = {&DateFields::year, &DateFields::month, &DateFields::day};
  JsVar *values[] = {year, month, day};
  return setLocalFields(parent, fields, values, 3, true);
}

/* ---------------------------------------------------------------- text */

//@jsw method Date toString this -> jsvar
JsVar *jswrap_date_toString(JsVar *parent) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) return jsvNewFromString("Invalid Date");
  TimeInDay td = getTimeFromMilliSeconds(ms, false);
  CalendarDate date = getCalendarDate(td.daysSinceEpoch);
  int offset = td.zone < 0 ? -td.zone : td.zone;
  return jsvVarPrintf("%s %s %d %d %02d:%02d:%02d GMT%c%04d", DAYNAMES[date.dow], MONTHNAMES[date.month], date.day,
                      date.year, td.hour, td.min, td.sec, td.zone < 0 ? '-' : '+', (offset / 60) * 100 + offset % 60);
}

//@jsw method Date toUTCString this -> jsvar
JsVar *jswrap_date_toUTCString(JsVar *parent) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) return jsvNewFromString("Invalid Date");
  TimeInDay td = getTimeFromMilliSeconds(ms, true);
  CalendarDate date = getCalendarDate(td.daysSinceEpoch);
  return jsvVarPrintf("%s, %d %s %d %02d:%02d:%02d GMT", DAYNAMES[date.dow], date.day, MONTHNAMES[date.month],
                      date.year, td.hour, td.min, td.sec);
}

//@jsw method Date toISOString this -> jsvar
JsVar *jswrap_date_toISOString(JsVar *parent) {
  JsVarFloat ms = dateGetMs(parent);
  if (!isValidTime(ms)) return jsvNewFromString("Invalid Date");
  TimeInDay td = getTimeFromMilliSeconds(ms, true);
  CalendarDate date = getCalendarDate(td.daysSinceEpoch);
  return jsvVarPrintf("%d-%02d-%02dT%02d:%02d:%02d.%03dZ", date.year, date.month + 1, date.day, td.hour, td.min,
                      td.sec, td.ms);
}
