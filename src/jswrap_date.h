/*
 * The Date class: a time value in milliseconds since 1970-01-01 00:00 UTC,
 * and local time as UTC plus one system-wide offset in minutes.
 *
 * Calendar arithmetic runs in four-year cycles of 1461 days (every fourth
 * year a leap year), so it is exact from 1901 to 2099. Time values outside
 * +-8.64e15 ms, and any field that is NaN or infinite, give an invalid date
 * (NaN), whose getters read NaN and whose text is "Invalid Date".
 */
#pragma once

#include <cstdint>

#include "jsvar.h"

typedef struct TimeInDay {
  int64_t daysSinceEpoch;  ///< whole days since 1970-01-01, negative before
  int ms, sec, min, hour;
  int zone;  ///< minutes added to UTC to give this time
} TimeInDay;

typedef struct CalendarDate {
  int64_t daysSinceEpoch;
  int day;    ///< day of month, from 1
  int month;  ///< 0..11
  int year;
  int dow;    ///< day of week, 0 = Sunday
} CalendarDate;

/* The time-zone offset in minutes that local time adds to UTC. */
int getTimeZone(void);
/* Stores the offset, saturated to one day either way (NaN stores 0). */
void setTimeZone(JsVarFloat minutes);

/* Local (or, with forceGMT, UTC) fields of a time value; an invalid one
 * reads as 0. */
TimeInDay getTimeFromMilliSeconds(JsVarFloat ms, bool forceGMT);
/* The time value of day-and-time fields; fields need not be in range. */
JsVarFloat fromTimeInDay(const TimeInDay *td);
CalendarDate getCalendarDate(int64_t daysSinceEpoch);
/* Day number of a date; the month is taken modulo 12 without carry. */
int64_t fromCalenderDate(const CalendarDate *date);
/* Month index 0..11 of a name by its first three letters, or -1. */
int getMonth(const char *name);

/* A new Date holding ms. */
JsVar *jswrap_date_from_milliseconds(JsVarFloat ms);

JsVarFloat jswrap_date_now(void);
JsVarFloat jswrap_date_parse(JsVar *str);
