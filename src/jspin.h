/*
 * Pins: the board's pin table (D0..D31, the kernel's GPIO numbers), names
 * and values, the manual-mode bit per pin, pin functions and the two
 * primitive I/O operations every other part uses.
 *
 * Invariants: a Pin above 31 (PIN_UNDEFINED is 255) is never used to index
 * the table; jshPinOutput writes the level before switching the direction
 * so an output never glitches, and writes it again after a first export.
 */
#pragma once

#include "jsutils.h"
#include "jshardware.h"

typedef uint16_t JshPinFunction;
enum : JshPinFunction {
  JSH_NOTHING = 0,
  JSH_MASK_AF = 0x000F,
  JSH_MASK_TYPE = 0x0FF0,
  JSH_SHIFT_TYPE = 4,
  JSH_MASK_INFO = 0xF000,
  JSH_SHIFT_INFO = 12,
  JSH_TIMER1 = 16,
  JSH_TIMERMAX = 288,
  JSH_DAC = 384,
  JSH_SPI1 = 512,
  JSH_SPI2 = 528,
  JSH_SPI3 = 544,
  JSH_SPIMAX = JSH_SPI3,
  JSH_I2C1 = 640,
  JSH_I2C2 = 656,
  JSH_I2C3 = 672,
  JSH_I2C4 = 688,
  JSH_I2CMAX = JSH_I2C4,
  JSH_USART1 = 768,
  JSH_USART2 = 784,
  JSH_USART6 = 848,
  JSH_USARTMAX = JSH_USART6,
  JSH_TIMER_CH1 = 0,
  JSH_TIMER_CH2 = 4096,
  JSH_TIMER_CH3 = 8192,
  JSH_TIMER_CH4 = 12288,
  JSH_MASK_TIMER_CH = 28672,
  JSH_TIMER_NEGATED = 32768,
  JSH_USART_RX = 0,
  JSH_USART_TX = 4096,
  JSH_USART_CK = 8192,
  JSH_SPI_MISO = 0,
  JSH_SPI_MOSI = 4096,
  JSH_SPI_SCK = 8192,
  JSH_I2C_SCL = 0,
  JSH_I2C_SDA = 4096,
  JSH_DAC_CH1 = 0,
  JSH_DAC_CH2 = 4096,
};

enum { JSH_PORT_NONE = 0, JSH_PORTA = 1, JSH_PORTD = 4, JSH_PORTV = 10, JSH_PORT_MASK = 15, JSH_PIN_NEGATED = 16 };
enum { JSH_ANALOG_NONE = 0, JSH_ANALOG1 = 32, JSH_ANALOG_CH_MASK = 31 };

typedef struct {
  uint8_t port;
  uint8_t pin;
  uint8_t analog;
  JshPinFunction functions[1];
} __attribute__((packed)) JshPinInfo;

#define JSH_PIN_COUNT 32
extern const JshPinInfo pinInfo[JSH_PIN_COUNT];

typedef enum {
  JSPFTS_DEVICE = 1,
  JSPFTS_DEVICE_NUMBER = 2,
  JSPFTS_SPACE = 4,
  JSPFTS_TYPE = 8,
  JSPFTS_JS_NAMES = 16,
} JshPinFunctionToStringFlags;

bool jshIsPinValid(Pin pin);
/* A port letter and one to three digits; only D0..D31 give a pin. */
Pin jshGetPinFromString(const char *s);
/* "D<n>" for valid pins, else "undefined". result needs 10 bytes. */
void jshGetPinString(char *result, Pin pin);
/* Strings of up to 5 characters are parsed as names, integers give their
 * low 8 bits, anything else PIN_UNDEFINED. */
Pin jshGetPinFromVar(JsVar *pinv);
Pin jshGetPinFromVarAndUnLock(JsVar *pinv);

bool jshGetPinStateIsManual(Pin pin);
void jshSetPinStateIsManual(Pin pin, bool manual);
void jshResetPinStateIsManual();

/* Raises "Invalid pin!" for a pin outside the table. */
bool jshPinInput(Pin pin);
void jshPinOutput(Pin pin, bool value);

JshPinFunction jshGetDeviceFor(JshPinFunction min, JshPinFunction max, Pin pin);
JsVar *jshGetDeviceObjectFor(JshPinFunction min, JshPinFunction max, Pin pin);
void jshPinFunctionToString(JshPinFunction pinFunc, JshPinFunctionToStringFlags flags, char *buf, size_t bufSize);
