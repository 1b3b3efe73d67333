/*
 * Device numbers, the input event ring and the transmit ring.
 *
 * Every input byte and pin change reaches the event loop through ioBuffer
 * (256 slots, at most 255 events); every byte for a device that cannot be
 * written at once waits in txBuffer (256 slots, at most 255 bytes).
 *
 * Invariants: both rings have producers and consumers on two threads (the
 * input thread and the main thread), so every ring operation runs under one
 * lock; an event or byte is never lost, duplicated or reordered within its
 * device. Pending XON/XOFF always leaves before ordinary bytes of its device.
 */
#pragma once

#include "jsutils.h"

typedef enum : uint8_t {
  EV_NONE = 0,
  EV_EXTI0 = 1,
  EV_EXTI_MAX = 16,
  EV_SERIAL_START = 17,
  EV_LOOPBACKA = 17,
  EV_LOOPBACKB = 18,
  EV_LIMBO = 19,
  EV_TELNET = 20,
  EV_SERIAL_DEVICE_STATE_START = 21,
  EV_USBSERIAL = 21,
  EV_SERIAL1 = 22,
  EV_SERIAL_MAX = 22,
  EV_SERIAL1_STATUS = 23,
  EV_SERIAL_STATUS_MAX = 23,
  EV_SPI1 = 24,
  EV_SPI_MAX = 24,
  EV_I2C1 = 25,
  EV_I2C_MAX = 25,
  EV_DEVICE_MAX = 26,
  EV_TYPE_MASK = 31,
  EV_CHARS_ONE = 32,
  EV_CHARS_MASK = 96,
  EV_SERIAL_STATUS_FRAMING_ERR = 32,
  EV_SERIAL_STATUS_PARITY_ERR = 64,
  EV_EXTI_IS_HIGH = 32,
  EV_EXTI_DATA_PIN_HIGH = 64,
} IOEventFlags;

#define EV_CHARS_SHIFT 5
#define IOEVENT_MAX_CHARS 4
#define IOBUFFERMASK 255
#define TXBUFFERMASK 255
/* Serial1 input is throttled above this many queued events ... */
#define IOBUFFER_XOFF 192
/* ... and resumed below this many. */
#define IOBUFFER_XON 95

static inline IOEventFlags IOEVENTFLAGS_GETTYPE(unsigned flags) { return (IOEventFlags)(flags & EV_TYPE_MASK); }
static inline bool DEVICE_IS_EXTI(IOEventFlags d) { return d >= EV_EXTI0 && d <= EV_EXTI_MAX; }
static inline bool DEVICE_IS_USART(IOEventFlags d) { return d >= EV_SERIAL_START && d <= EV_SERIAL_MAX; }

typedef union __attribute__((packed)) {
  uint32_t time;
  char chars[IOEVENT_MAX_CHARS];
} IOEventData;

typedef struct __attribute__((packed)) {
  IOEventFlags flags;
  IOEventData data;
} IOEvent;
static_assert(sizeof(IOEvent) == 5, "IOEvent is five bytes");

static inline int IOEVENTFLAGS_GETCHARS(IOEventFlags flags) {
  return ((flags & EV_CHARS_MASK) >> EV_CHARS_SHIFT) + 1;
}

typedef struct {
  IOEventFlags flags;
  uint8_t data;
} TxBufferItem;

typedef enum : uint8_t {
  SDS_NONE = 0,
  SDS_XOFF_PENDING = 1,
  SDS_XON_PENDING = 2,
  SDS_XOFF_SENT = 4,
  SDS_FLOW_CONTROL_XON_XOFF = 8,
  SDS_ERROR_HANDLING = 16,
} JshSerialDeviceState;

/* ---------------------------------------------------------------- input */
void jshPushIOCharEvent(IOEventFlags channel, char ch);
void jshPushIOCharEvents(IOEventFlags channel, char *data, unsigned int count);
/* A plain event stamped with the low 32 bits of time (pin changes). */
void jshPushIOEvent(IOEventFlags channel, JsSysTime time);
void jshPushEvent(IOEvent *evt);

bool jshPopIOEvent(IOEvent *result);
/* Removes the oldest event of `type`, keeping the order of the others. */
bool jshPopIOEventOfType(IOEventFlags type, IOEvent *result);
bool jshHasEvents();
bool jshIsTopEvent(IOEventFlags type);
int jshGetEventsUsed();
bool jshHasEventSpaceForChars(int n);

/* --------------------------------------------------------------- output */
/* A device whose bytes a library delivers itself (the telnet console): once
 * set, jshTransmit hands every byte for that device straight to `send`. */
typedef void (*JshDeviceOutput)(char ch);
void jshSetDeviceOutput(IOEventFlags device, JshDeviceOutput send);
void jshTransmit(IOEventFlags device, unsigned char data);
IOEventFlags jshGetDeviceToTransmit();
/* The next byte for device (pending XOFF/XON first), removed; -1 if none. */
int jshGetCharToTransmit(IOEventFlags device);
/* Like jshGetCharToTransmit but the byte stays queued until `send` returns
 * true, so a device that cannot take it now (EAGAIN) gets it later. Returns
 * false when nothing was pending for the device or send refused it. */
bool jshTransmitNextChar(IOEventFlags device, bool (*send)(IOEventFlags device, uint8_t data, void *ctx), void *ctx);
/* A device with XON/XOFF waiting to go out, or EV_NONE. */
IOEventFlags jshGetDeviceWithPendingFlowControl();
bool jshHasTransmitData();
void jshTransmitMove(IOEventFlags from, IOEventFlags to);

/* ------------------------------------------------------------- settings */
void jshSetFlowControlXON(IOEventFlags device, bool hostShouldTransmit);
void jshSetFlowControlEnabled(IOEventFlags device, bool software, Pin pinCTS);

typedef void (*JshEventCallbackCallback)(bool state, IOEventFlags channel);
void jshSetEventCallback(IOEventFlags channel, JshEventCallbackCallback callback);
void jshSetEventDataPin(IOEventFlags channel, Pin pin);
Pin jshGetEventDataPin(IOEventFlags channel);

const char *jshGetDeviceString(IOEventFlags device);
IOEventFlags jshFromDeviceString(const char *device);
JsVar *jshGetDeviceObject(IOEventFlags device);

void jshInitDevices();
void jshResetDevices();
