/*
 * Modules: the one thing the program entry tells `require`, where the
 * running script lives, so that relative names start from there.
 */
#pragma once

/* Records the script file given on the command line. */
void jswrap_modules_setScriptPath(const char *path);
