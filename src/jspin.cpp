/*
 * The pin table of the board (all pins on port D, number = kernel GPIO
 * number), pin names and values, manual-mode bits, pin-function text and
 * the primitive pin input and output.
 */
#include "jspin.h"

#include <atomic>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

// Each pin has at most one function here, but one function can sit on several pins: 0 and 2 both
// give I2C1 SDA. Going from a function back to a pin is therefore not unique.
static constexpr JshPinFunction pinFunctionOf(int pin) {
  switch (pin) {
  case 0:
  case 2:
    return JSH_I2C1 | JSH_I2C_SDA;
  case 1:
  case 3:
    return JSH_I2C1 | JSH_I2C_SCL;
  case 9:
    return JSH_SPI1 | JSH_SPI_MISO;
  case 10:
    return JSH_SPI1 | JSH_SPI_MOSI;
  case 11:
    return JSH_SPI1 | JSH_SPI_SCK;
  case 14:
    return JSH_USART1 | JSH_USART_TX;
  case 15:
    return JSH_USART1 | JSH_USART_RX;
  default:
    return JSH_NOTHING;
  }
}

// Just the first function slot is filled, which is the one jshGetDeviceFor reads.
static constexpr JshPinInfo makePin(int pin) {
  return JshPinInfo{JSH_PORTD, (uint8_t)pin, JSH_ANALOG_NONE, {pinFunctionOf(pin)}};
}

// Lookups index this table by pin number, so entry n must stay makePin(n).
const JshPinInfo pinInfo[JSH_PIN_COUNT] = {
    makePin(0),  makePin(1),  makePin(2),  makePin(3),  makePin(4),  makePin(5),  makePin(6),  makePin(7),
    makePin(8),  makePin(9),  makePin(10), makePin(11), makePin(12), makePin(13), makePin(14), makePin(15),
    makePin(16), makePin(17), makePin(18), makePin(19), makePin(20), makePin(21), makePin(22), makePin(23),
    makePin(24), makePin(25), makePin(26), makePin(27), makePin(28), makePin(29), makePin(30), makePin(31),
};

// Bit n stands for pin n, starting clear. Being atomic, the |= and &= below are single
// read-modify-write steps, so concurrent changes to different pins don't undo each other.
static std::atomic<uint32_t> jshPinStateIsManual;

// The range test comes first and keeps the table from being indexed past its end.
bool jshIsPinValid(Pin pin) {
  return pin < JSH_PIN_COUNT && (pinInfo[pin].port & JSH_PORT_MASK) != JSH_PORT_NONE;
}

// "D13" goes 1, then 13, and returns pin 13. An empty string or a lone port letter gives
// PIN_UNDEFINED, as does a number on a port other than D.
Pin jshGetPinFromString(const char *s) {
  char port = s[0];
  bool knownPort = (port >= 'A' && port <= 'I') || port == 'V';
  if (!knownPort || !s[1]) return PIN_UNDEFINED;
  int num = 0;
  int digits = 0;
  for (const char *p = s + 1; *p; p++) {
    // The cap of three digits keeps num at 999 or less, so it can't overflow; "D0013" is refused
    // at its fourth digit.
    if (!isNumeric(*p) || ++digits > 3) return PIN_UNDEFINED;
    num = num * 10 + (*p - '0');
  }
  if (port != 'D' || num >= JSH_PIN_COUNT) return PIN_UNDEFINED;
  return (Pin)num;
}

// The caller's buffer must hold at least 10 bytes, for "undefined" and its terminator.
void jshGetPinString(char *result, Pin pin) {
  if (jshIsPinValid(pin)) {
    result[0] = 'D';
    itostr(pin, result + 1, 10);
  } else {
    strcpy(result, "undefined");
  }
}

// A string of up to 5 characters fits buf with its terminator. An integer is not checked against
// the table here, so callers still need jshIsPinValid.
Pin jshGetPinFromVar(JsVar *pinv) {
  if (jsvIsString(pinv) && jsvGetStringLength(pinv) <= 5) {
    char buf[8];
    jsvGetString(pinv, buf, sizeof(buf));
    return jshGetPinFromString(buf);
  }
  if (jsvIsInt(pinv)) return (Pin)(jsvGetInteger(pinv) & 0xFF);
  return PIN_UNDEFINED;
}

// Uses up the caller's lock on pinv; the pin is read before that lock is released.
Pin jshGetPinFromVarAndUnLock(JsVar *pinv) {
  Pin pin = jshGetPinFromVar(pinv);
  jsvUnLock(pinv);
  return pin;
}

// The range check also guards the shift, which is defined just for pins below 32: a larger table
// would need a wider mask.
bool jshGetPinStateIsManual(Pin pin) {
  return pin < JSH_PIN_COUNT && (jshPinStateIsManual & (1u << pin)) != 0;
}

void jshSetPinStateIsManual(Pin pin, bool manual) {
  if (pin >= JSH_PIN_COUNT) return;
  if (manual) jshPinStateIsManual |= 1u << pin;
  else jshPinStateIsManual &= ~(1u << pin);
}

// Clears the marks alone; the pins keep their current state until the next input or output.
void jshResetPinStateIsManual() {
  jshPinStateIsManual = 0;
}

// Reading a pin not marked manual turns it into an input first, even if it was an output.
bool jshPinInput(Pin pin) {
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin!");
    return false;
  }
  if (!jshGetPinStateIsManual(pin)) jshPinSetState(pin, JSHPINSTATE_GPIO_IN);
  return jshPinGetValue(pin);
}

void jshPinOutput(Pin pin, bool value) {
  if (!jshIsPinValid(pin)) {
    jsExceptionHere(JSET_ERROR, "Invalid pin!");
    return;
  }
  // For a manual pin this write is all that happens, its mode being left as set.
  jshPinSetValue(pin, value);
  if (jshGetPinStateIsManual(pin)) return;
  // Must be read before the mode changes, as the test below needs the earlier mode.
  JshPinState before = jshPinGetState(pin);
  jshPinSetState(pin, JSHPINSTATE_GPIO_OUT);
  /* A pin that was just exported or turned around had no value file or
   * was driven low by the direction change: set the level again. */
  if ((before & JSHPINSTATE_MASK) != JSHPINSTATE_GPIO_OUT) jshPinSetValue(pin, value);
}

// The range is inclusive and compares type bits alone, but the result keeps the role bits: pin 9
// asked for SPI returns JSH_SPI1 | JSH_SPI_MISO.
JshPinFunction jshGetDeviceFor(JshPinFunction min, JshPinFunction max, Pin pin) {
  if (!jshIsPinValid(pin)) return JSH_NOTHING;
  JshPinFunction f = pinInfo[pin].functions[0];
  JshPinFunction type = f & JSH_MASK_TYPE;
  return type >= min && type <= max ? f : (JshPinFunction)JSH_NOTHING;
}

/* Device name and 1-based number of a function's device; false for none. */
static bool deviceNameOf(JshPinFunction f, bool jsNames, const char **name, int *number) {
  // Devices of a kind have consecutive type values, so the distance from the first, shifted down,
  // plus 1 is the number: JSH_USART1 gives 0 + 1 = 1.
  JshPinFunction type = f & JSH_MASK_TYPE;
  if (type >= JSH_USART1 && type <= JSH_USARTMAX) {
    *name = jsNames ? "Serial" : "USART";
    *number = ((type - JSH_USART1) >> JSH_SHIFT_TYPE) + 1;
  } else if (type >= JSH_SPI1 && type <= JSH_SPIMAX) {
    *name = "SPI";
    *number = ((type - JSH_SPI1) >> JSH_SHIFT_TYPE) + 1;
  } else if (type >= JSH_I2C1 && type <= JSH_I2CMAX) {
    *name = "I2C";
    *number = ((type - JSH_I2C1) >> JSH_SHIFT_TYPE) + 1;
  } else if (type == JSH_DAC) {
    *name = "DAC";
    *number = 1;
  } else if (type >= JSH_TIMER1 && type <= JSH_TIMERMAX) {
    *name = "TIM";
    *number = ((type - JSH_TIMER1) >> JSH_SHIFT_TYPE) + 1;
  } else {
    *name = "";
    *number = 0;
    // Name and number are filled in even here, since jshPinFunctionToString uses them without
    // testing the result.
    return false;
  }
  return true;
}

// Pin 14 asked for a USART looks up "Serial1". An object of that name in the root is preferred to
// the built-in one.
JsVar *jshGetDeviceObjectFor(JshPinFunction min, JshPinFunction max, Pin pin) {
  JshPinFunction f = jshGetDeviceFor(min, max, pin);
  const char *name;
  int number;
  if (!f || !deviceNameOf(f, true, &name, &number)) return nullptr;
  char buf[16];
  kavoro_snprintf(buf, sizeof(buf), "%s%d", name, number);
  JsVar *obj = jsvObjectGetChild(execInfo.root, buf, 0);
  if (obj) return obj;
  return jswFindBuiltInFunction(nullptr, buf);
}

// The last role of each kind is the fallback for unmatched info bits. Timers give null, because
// their text needs a channel number that the caller formats.
static const char *functionRole(JshPinFunction f) {
  JshPinFunction type = f & JSH_MASK_TYPE;
  int info = f & JSH_MASK_INFO;
  if (type >= JSH_USART1 && type <= JSH_USARTMAX)
    return info == JSH_USART_RX ? "RX" : info == JSH_USART_TX ? "TX" : "CK";
  if (type >= JSH_SPI1 && type <= JSH_SPIMAX)
    return info == JSH_SPI_MISO ? "MISO" : info == JSH_SPI_MOSI ? "MOSI" : "SCK";
  if (type >= JSH_I2C1 && type <= JSH_I2CMAX) return info == JSH_I2C_SCL ? "SCL" : "SDA";
  if (type == JSH_DAC) return info == JSH_DAC_CH1 ? "CH1" : "CH2";
  return nullptr;
}

// Joins device name, number, space and role, each under its own flag: pin 14's function with all
// of them gives "Serial1 TX", or "USART1 TX" without JSPFTS_JS_NAMES.
void jshPinFunctionToString(JshPinFunction pinFunc, JshPinFunctionToStringFlags flags, char *buf, size_t bufSize) {
  const char *name;
  int number;
  deviceNameOf(pinFunc, flags & JSPFTS_JS_NAMES, &name, &number);
  char devNum[8] = "";
  if ((flags & JSPFTS_DEVICE_NUMBER) && number) kavoro_snprintf(devNum, sizeof(devNum), "%d", number);
  char role[8] = "";
  JshPinFunction type = pinFunc & JSH_MASK_TYPE;
  if (flags & JSPFTS_TYPE) {
    if (type >= JSH_TIMER1 && type <= JSH_TIMERMAX) {
      // Channels are stored from 0, so a field of 0 prints as CH1, or CH1N when negated.
      int ch = ((pinFunc & JSH_MASK_TIMER_CH) >> JSH_SHIFT_INFO) + 1;
      kavoro_snprintf(role, sizeof(role), "CH%d%s", ch, (pinFunc & JSH_TIMER_NEGATED) ? "N" : "");
    } else if (const char *r = functionRole(pinFunc)) {
      kavoro_snprintf(role, sizeof(role), "%s", r);
    }
  }
  kavoro_snprintf(buf, bufSize, "%s%s%s%s", (flags & JSPFTS_DEVICE) ? name : "", devNum,
                  (flags & JSPFTS_SPACE) ? " " : "", role);
}
