/*
 * Kavoro interpreter flags: one byte of switches that other subsystems test
 * (tokenised function bodies, unsynchronised file writes, ...), readable and
 * settable by name for K.getFlags/K.setFlags. The byte survives soft resets
 * and saves through the hidden root (stored and restored by the console).
 */
#pragma once

#include <cstdint>

struct JsVar;

enum JsFlags : uint8_t {
  JSF_NONE = 0,
  JSF_DEEP_SLEEP = 1,
  JSF_PRETOKENISE = 2,
  JSF_UNSAFE_FLASH = 4,
  JSF_UNSYNC_FILES = 8,
};

extern volatile JsFlags jsFlags;
/* The flag names in bit order, each ended by NUL, the list ended by an empty name. */
extern const char jsFlagNames[];

int jsfGetFlag(JsFlags flag);
void jsfSetFlag(JsFlags flag, bool isOn);
JsVar *jsfGetFlags(void);
void jsfSetFlags(JsVar *flags);
