/*
 * The input event ring, the transmit ring, per-device flow control and the
 * watch-channel callback slots.
 *
 * One mutex guards both rings and the device states: the input thread pushes
 * events and drains output while the main thread pops events, transmits and
 * pushes loopback and telnet input. Ring counters are single bytes that wrap
 * at 256; a ring is empty when head == tail and full when head + 1 == tail.
 * No lock is held while calling out (Ctrl-C handling, kicking a device,
 * driving a CTS pin), so those may push or transmit themselves.
 */
#include "jsdevices.h"

#include <condition_variable>
#include <mutex>

#include "jshardware.h"
#include "jsinteractive.h"
#include "jspin.h"
#include "jsparse.h"
#include "jsvar.h"

// With 256 slots and single-byte counters, an index wraps from 255 to 0 by itself, so the ring
// code needs no masking. Changing the buffer size would break that.
static IOEvent ioBuffer[IOBUFFERMASK + 1];
// ioHead is the slot the next event goes into and ioTail the oldest queued event.
static uint8_t ioHead, ioTail;
static TxBufferItem txBuffer[TXBUFFERMASK + 1];
static uint8_t txHead, txTail;

// Both arrays are indexed by serialStateIndex: 0 for USB serial, 1 for Serial1.
static JshSerialDeviceState jshSerialDeviceStates[2];
static Pin jshSerialDeviceCTSPins[2];
/* A data pin shares the slot with a callback; it is kept apart here because
 * host function addresses can take any value. */
static JshEventCallbackCallback jshEventCallbacks[EV_EXTI_MAX];
static Pin jshEventDataPins[EV_EXTI_MAX];


// A std::mutex is not recursive, so a function that takes this lock must not be called while it is
// held. Helpers ending in Locked expect the caller to hold it already.
static std::mutex ringLock;
static std::condition_variable txSpace;

// Flag bits are masked off first, so a raw event flags value works too. The result is -1 for a
// device without flow-control state, and callers taking an arbitrary device must check for it.
static int serialStateIndex(IOEventFlags device) {
  device = IOEVENTFLAGS_GETTYPE(device);
  if (device == EV_USBSERIAL) return 0;
  if (device == EV_SERIAL1) return 1;
  return -1;
}

// The cast makes the subtraction wrap like the counters: head 2 and tail 254 give 4 events, not
// -252.
static unsigned eventsUsedLocked() {
  return (uint8_t)(ioHead - ioTail);
}

/* ----------------------------------------------------------------- input */

/* Queues under the lock; false if the ring was full. */
static bool queueEventLocked(const IOEvent &evt) {
  // One slot stays unused so that a full ring differs from an empty one. With head 255 and tail 0,
  // next becomes 0 and the event is refused, leaving 255 queued.
  uint8_t next = (uint8_t)(ioHead + 1);
  if (next == ioTail) return false;
  ioBuffer[ioHead] = evt;
  ioHead = next;
  return true;
}

void jshPushEvent(IOEvent *evt) {
  bool queued;
  {
    std::lock_guard<std::mutex> guard(ringLock);
    queued = queueEventLocked(*evt);
  }
  // The lock is released by now, so jshInputArrived may use the ring itself.
  if (!queued) jsErrorFlags |= JSERR_RX_FIFO_FULL;
  else jshInputArrived();
}

/* Adds ch to the newest event or starts a new one; returns the events used
 * afterwards, or -1 when the ring was full and the character was dropped.
 * The newest event is extended only when it is not also the oldest, which
 * the consumer may be about to take. */
static int pushCharLocked(IOEventFlags channel, char ch) {
  if (eventsUsedLocked() >= 2) {
    IOEvent &newest = ioBuffer[(uint8_t)(ioHead - 1)];
    // Only the newest event is considered. If another channel's event came in between, a new event
    // starts, which keeps the order across channels. The comparison needs a channel without flag
    // bits.
    if (IOEVENTFLAGS_GETTYPE(newest.flags) == channel) {
      int count = IOEVENTFLAGS_GETCHARS(newest.flags);
      if (count < IOEVENT_MAX_CHARS) {
        newest.data.chars[count] = ch;
        // Bits 5 and 6 hold the character count minus one. A Serial1 event with one character has
        // flags 22; adding 32 gives 54, which reads back as two. Four characters give 118, and the
        // count check above stops a further addition from spilling into bit 7.
        newest.flags = (IOEventFlags)(newest.flags + EV_CHARS_ONE);
        return (int)eventsUsedLocked();
      }
    }
  }
  IOEvent evt;
  evt.flags = channel;
  // time shares its storage with chars, so this clears all four character bytes.
  evt.data.time = 0;
  evt.data.chars[0] = ch;
  if (!queueEventLocked(evt)) return -1;
  return (int)eventsUsedLocked();
}

static void throttleSerial1() {
  int idx = serialStateIndex(EV_SERIAL1);
  bool kick = false;
  Pin cts;
  {
    std::lock_guard<std::mutex> guard(ringLock);
    JshSerialDeviceState &state = jshSerialDeviceStates[idx];
    // An XOFF already waiting or already sent is enough, so further characters above the threshold
    // do not queue another.
    if ((state & SDS_FLOW_CONTROL_XON_XOFF) && !(state & (SDS_XOFF_PENDING | SDS_XOFF_SENT))) {
      state = (JshSerialDeviceState)(state | SDS_XOFF_PENDING);
      kick = true;
    }
    cts = jshSerialDeviceCTSPins[idx];
  }
  if (kick) jshUSARTKick(EV_SERIAL1);
  if (cts != PIN_UNDEFINED) jshPinSetValue(cts, 1);
}

/* Returns the events used after pushing, 0 if nothing was queued. */
static int pushOneChar(IOEventFlags channel, char ch) {
  // Character 3 is Ctrl-C. From the console device it acts at once instead of waiting behind
  // queued input, and the 0 returned tells callers that nothing was queued.
  if (ch == 3 && channel == jsiGetConsoleDevice()) {
    jsiCtrlC();
    return 0;
  }
  int used;
  {
    std::lock_guard<std::mutex> guard(ringLock);
    used = pushCharLocked(channel, ch);
  }
  if (used < 0) {
    jsErrorFlags |= JSERR_RX_FIFO_FULL;
    return 0;
  }
  return used;
}

void jshPushIOCharEvent(IOEventFlags channel, char ch) {
  int used = pushOneChar(channel, ch);
  if (used > 0) jshInputArrived();
  if (channel == EV_SERIAL1 && used >= IOBUFFER_XOFF) throttleSerial1();
}

// Wakes the consumer once per batch. The highest fill level seen is kept, not the last, because
// the other thread may pop events between characters and a dropped character reports 0.
void jshPushIOCharEvents(IOEventFlags channel, char *data, unsigned int count) {
  int used = 0;
  for (unsigned int i = 0; i < count; i++) {
    int now = pushOneChar(channel, data[i]);
    if (now > used) used = now;
  }
  if (used > 0) jshInputArrived();
  if (channel == EV_SERIAL1 && used >= IOBUFFER_XOFF) jshSetFlowControlXON(EV_SERIAL1, false);
}

void jshPushIOEvent(IOEventFlags channel, JsSysTime time) {
  IOEvent evt;
  evt.flags = channel;
  evt.data.time = (uint32_t)time;
  jshPushEvent(&evt);
}

bool jshPopIOEvent(IOEvent *result) {
  std::lock_guard<std::mutex> guard(ringLock);
  if (ioHead == ioTail) return false;
  *result = ioBuffer[ioTail];
  ioTail = (uint8_t)(ioTail + 1);
  return true;
}

bool jshPopIOEventOfType(IOEventFlags type, IOEvent *result) {
  std::lock_guard<std::mutex> guard(ringLock);
  uint8_t i = ioTail;
  while (i != ioHead && IOEVENTFLAGS_GETTYPE(ioBuffer[i].flags) != type) i = (uint8_t)(i + 1);
  if (i == ioHead) return false;
  *result = ioBuffer[i];
  // Closes the gap by moving older events up one slot. With the tail at 10 and the match at 12,
  // slot 11 moves to 12, slot 10 to 11, and the tail becomes 11.
  while (i != ioTail) {
    uint8_t older = (uint8_t)(i - 1);
    ioBuffer[i] = ioBuffer[older];
    i = older;
  }
  ioTail = (uint8_t)(ioTail + 1);
  return true;
}

bool jshHasEvents() {
  std::lock_guard<std::mutex> guard(ringLock);
  return ioHead != ioTail;
}

bool jshIsTopEvent(IOEventFlags type) {
  std::lock_guard<std::mutex> guard(ringLock);
  return ioHead != ioTail && IOEVENTFLAGS_GETTYPE(ioBuffer[ioTail].flags) == type;
}

int jshGetEventsUsed() {
  std::lock_guard<std::mutex> guard(ringLock);
  return (int)eventsUsedLocked();
}

// Keeps a margin beyond full packing: 10 characters count as 2 events plus 4, so at least 7 slots
// must be free. The answer is a snapshot, and the other thread can use up the space afterwards.
bool jshHasEventSpaceForChars(int n) {
  int spaceLeft = IOBUFFERMASK - jshGetEventsUsed();
  return n / IOEVENT_MAX_CHARS + 4 < spaceLeft;
}

/* ---------------------------------------------------------------- output */

static bool txFullLocked() {
  return (uint8_t)(txHead + 1) == txTail;
}

/* Written only by libraries' initialisation on the main thread, before any
 * output to their device. */
static JshDeviceOutput deviceOutputs[EV_TYPE_MASK + 1];

void jshSetDeviceOutput(IOEventFlags device, JshDeviceOutput send) {
  deviceOutputs[IOEVENTFLAGS_GETTYPE(device)] = send;
}

// A registered output takes precedence, then come the devices served directly, and what remains is
// queued in txBuffer. When that ring is full the call blocks until a byte has been removed.
void jshTransmit(IOEventFlags device, unsigned char data) {
  device = IOEVENTFLAGS_GETTYPE(device);
  if (JshDeviceOutput send = deviceOutputs[device]) {
    send((char)data);
    return;
  }
  switch (device) {
  // The loopback devices are cross-connected: what is written to A arrives as input on B, and the
  // reverse.
  case EV_LOOPBACKA:
    jshPushIOCharEvent(EV_LOOPBACKB, (char)data);
    return;
  case EV_LOOPBACKB:
    jshPushIOCharEvent(EV_LOOPBACKA, (char)data);
    return;
  case EV_TELNET:
    return; /* no telnet server in this build */
  case EV_USBSERIAL:
    jshConsoleWrite((char)data);
    return;
  case EV_NONE:
    return;
  default:
    break;
  }
  std::unique_lock<std::mutex> guard(ringLock);
  if (txFullLocked()) {
    // Noted before waiting because the console may leave Limbo meanwhile. The byte then goes to
    // the new console through a fresh call instead of being queued for Limbo.
    bool wasLimbo = device == EV_LIMBO && jsiGetConsoleDevice() == EV_LIMBO;
    guard.unlock();
    jsiSetBusy(BUSY_TRANSMIT, true);
    guard.lock();
    while (txFullLocked()) {
      IOEventFlags oldest = IOEVENTFLAGS_GETTYPE(txBuffer[txTail].flags);
      guard.unlock();
      jshUSARTKick(oldest);
      guard.lock();
      // The wait is bounded because the notification can come while the lock is released for the
      // kick. After at most about 10 ms the loop checks again and kicks whichever device then owns
      // the oldest byte.
      txSpace.wait_for(guard, std::chrono::milliseconds(10));
    }
    guard.unlock();
    jsiSetBusy(BUSY_TRANSMIT, false);
    if (wasLimbo && jsiGetConsoleDevice() != EV_LIMBO) {
      jshTransmit(jsiGetConsoleDevice(), data);
      return;
    }
    guard.lock();
  }
  txBuffer[txHead].flags = device;
  txBuffer[txHead].data = data;
  txHead = (uint8_t)(txHead + 1);
  guard.unlock();
  jshUSARTKick(device);
}

IOEventFlags jshGetDeviceToTransmit() {
  std::lock_guard<std::mutex> guard(ringLock);
  if (txHead == txTail) return EV_NONE;
  return IOEVENTFLAGS_GETTYPE(txBuffer[txTail].flags);
}

// Pending XON/XOFF lives in the device state, not in txBuffer, so jshHasTransmitData and
// jshGetDeviceToTransmit do not report it. USB serial is checked first.
IOEventFlags jshGetDeviceWithPendingFlowControl() {
  std::lock_guard<std::mutex> guard(ringLock);
  if (jshSerialDeviceStates[0] & (SDS_XOFF_PENDING | SDS_XON_PENDING)) return EV_USBSERIAL;
  if (jshSerialDeviceStates[1] & (SDS_XOFF_PENDING | SDS_XON_PENDING)) return EV_SERIAL1;
  return EV_NONE;
}

bool jshHasTransmitData() {
  std::lock_guard<std::mutex> guard(ringLock);
  return txHead != txTail;
}

/* The flow-control byte due for device, or -1. `take` applies its state change. */
static int flowControlCharLocked(IOEventFlags device, bool take) {
  int idx = serialStateIndex(device);
  if (idx < 0) return -1;
  JshSerialDeviceState &state = jshSerialDeviceStates[idx];
  if (state & SDS_XOFF_PENDING) {
    // State values for one throttle cycle: 8 is idle with software flow control, 9 has XOFF
    // pending, 12 XOFF sent, 14 XON pending as well, and sending the XON returns it to 8.
    if (take) state = (JshSerialDeviceState)((state & ~SDS_XOFF_PENDING) | SDS_XOFF_SENT);
    return 19;
  }
  if (state & SDS_XON_PENDING) {
    // Clearing SDS_XOFF_SENT together with the pending bit lets a later throttle queue a new XOFF.
    if (take) state = (JshSerialDeviceState)(state & ~(SDS_XON_PENDING | SDS_XOFF_SENT));
    return 17;
  }
  return -1;
}

/* Index of the oldest pending byte of device, or -1. */
static int findTxItemLocked(IOEventFlags device) {
  for (uint8_t i = txTail; i != txHead; i = (uint8_t)(i + 1))
    if (IOEVENTFLAGS_GETTYPE(txBuffer[i].flags) == device) return i;
  return -1;
}

/* Removes item `idx`, moving the older items up one slot so the order of
 * every remaining item is unchanged. */
static void removeTxItemLocked(int idx) {
  uint8_t i = (uint8_t)idx;
  while (i != txTail) {
    uint8_t older = (uint8_t)(i - 1);
    txBuffer[i] = txBuffer[older];
    i = older;
  }
  txTail = (uint8_t)(txTail + 1);
  // Wakes a jshTransmit call that is waiting for room.
  txSpace.notify_all();
}

int jshGetCharToTransmit(IOEventFlags device) {
  std::lock_guard<std::mutex> guard(ringLock);
  device = IOEVENTFLAGS_GETTYPE(device);
  int flow = flowControlCharLocked(device, true);
  if (flow >= 0) return flow;
  int idx = findTxItemLocked(device);
  if (idx < 0) return -1;
  uint8_t data = txBuffer[idx].data;
  removeTxItemLocked(idx);
  return data;
}

// send runs with ringLock held, which keeps the found index valid until the item is removed. It
// must therefore not call any function here that takes the lock, or it would deadlock.
bool jshTransmitNextChar(IOEventFlags device, bool (*send)(IOEventFlags device, uint8_t data, void *ctx), void *ctx) {
  std::lock_guard<std::mutex> guard(ringLock);
  device = IOEVENTFLAGS_GETTYPE(device);
  // Only peeks, so a flow-control byte that send refuses stays pending.
  int flow = flowControlCharLocked(device, false);
  if (flow >= 0) {
    if (!send(device, (uint8_t)flow, ctx)) return false;
    flowControlCharLocked(device, true);
    return true;
  }
  int idx = findTxItemLocked(device);
  if (idx < 0) return false;
  if (!send(device, txBuffer[idx].data, ctx)) return false;
  removeTxItemLocked(idx);
  return true;
}

void jshTransmitMove(IOEventFlags from, IOEventFlags to) {
  from = IOEVENTFLAGS_GETTYPE(from);
  to = IOEVENTFLAGS_GETTYPE(to);
  // jshTransmit never queues for a loopback device, so bytes moved to one become input on its
  // opposite side. The lock is taken afresh for each byte, since pushing input needs it too.
  if (to == EV_LOOPBACKA || to == EV_LOOPBACKB) {
    IOEventFlags input = to == EV_LOOPBACKA ? EV_LOOPBACKB : EV_LOOPBACKA;
    int ch;
    while ((ch = jshGetCharToTransmit(from)) >= 0) jshPushIOCharEvent(input, (char)ch);
    return;
  }
  std::lock_guard<std::mutex> guard(ringLock);
  // Relabels items in place, so moved bytes keep their position relative to those already queued
  // for the target.
  for (uint8_t i = txTail; i != txHead; i = (uint8_t)(i + 1))
    if (IOEVENTFLAGS_GETTYPE(txBuffer[i].flags) == from)
      txBuffer[i].flags = (IOEventFlags)((txBuffer[i].flags & ~EV_TYPE_MASK) | to);
}

/* -------------------------------------------------------------- settings */

void jshSetFlowControlXON(IOEventFlags device, bool hostShouldTransmit) {
  int idx = serialStateIndex(device);
  if (idx < 0) return;
  bool kick = false;
  Pin cts;
  {
    std::lock_guard<std::mutex> guard(ringLock);
    JshSerialDeviceState &state = jshSerialDeviceStates[idx];
    if (state & SDS_FLOW_CONTROL_XON_XOFF) {
      if (hostShouldTransmit) {
        // XON is queued only after an XOFF has really gone out, and only once.
        if ((state & SDS_XOFF_SENT) && !(state & SDS_XON_PENDING)) {
          state = (JshSerialDeviceState)(state | SDS_XON_PENDING);
          kick = true;
        }
      } else if (!(state & (SDS_XOFF_PENDING | SDS_XOFF_SENT))) {
        state = (JshSerialDeviceState)(state | SDS_XOFF_PENDING);
        kick = true;
      }
    }
    cts = jshSerialDeviceCTSPins[idx];
  }
  if (kick) jshUSARTKick(IOEVENTFLAGS_GETTYPE(device));
  // The pin is low while the other side may send and high to stop it.
  if (cts != PIN_UNDEFINED) jshPinSetValue(cts, !hostShouldTransmit);
}

void jshSetFlowControlEnabled(IOEventFlags device, bool software, Pin pinCTS) {
  int idx = serialStateIndex(device);
  if (idx < 0) return;
  {
    std::lock_guard<std::mutex> guard(ringLock);
    JshSerialDeviceState &state = jshSerialDeviceStates[idx];
    state = (JshSerialDeviceState)(software ? (state | SDS_FLOW_CONTROL_XON_XOFF)
                                            : (state & ~SDS_FLOW_CONTROL_XON_XOFF));
    // The pin stays unset until it has been configured as an output and driven low, so the input
    // thread cannot drive it halfway through the change. An invalid pinCTS leaves pin flow control
    // off.
    jshSerialDeviceCTSPins[idx] = PIN_UNDEFINED;
  }
  if (jshIsPinValid(pinCTS)) {
    jshPinSetState(pinCTS, JSHPINSTATE_GPIO_OUT);
    jshPinSetValue(pinCTS, 0);
    std::lock_guard<std::mutex> guard(ringLock);
    jshSerialDeviceCTSPins[idx] = pinCTS;
  }
}

void jshSetEventCallback(IOEventFlags channel, JshEventCallbackCallback callback) {
  // Channels 1 to 16 map to slots 0 to 15. Flag bits are not masked, so a channel carrying them
  // falls outside the range and is ignored.
  int slot = channel - EV_EXTI0;
  if (slot < 0 || slot >= EV_EXTI_MAX) return;
  jshEventCallbacks[slot] = callback;
  jshEventDataPins[slot] = PIN_UNDEFINED;
}

void jshSetEventDataPin(IOEventFlags channel, Pin pin) {
  int slot = channel - EV_EXTI0;
  if (slot < 0 || slot >= EV_EXTI_MAX) return;
  jshEventCallbacks[slot] = nullptr;
  jshEventDataPins[slot] = pin;
}

Pin jshGetEventDataPin(IOEventFlags channel) {
  int slot = channel - EV_EXTI0;
  // PIN_UNDEFINED stands both for a channel out of range and for a slot without a data pin.
  if (slot < 0 || slot >= EV_EXTI_MAX) return PIN_UNDEFINED;
  return jshEventDataPins[slot];
}

/* ----------------------------------------------------------------- names */

struct DeviceName {
  IOEventFlags device;
  const char *name;
};
static constexpr DeviceName deviceNames[] = {
    {EV_LOOPBACKA, "LoopbackA"}, {EV_LOOPBACKB, "LoopbackB"}, {EV_LIMBO, "Limbo"}, {EV_TELNET, "Telnet"},
    {EV_SERIAL1, "Serial1"},     {EV_SPI1, "SPI1"},           {EV_I2C1, "I2C1"},
};

// Returns an empty string, never null, for a device missing from the table, such as USB serial.
const char *jshGetDeviceString(IOEventFlags device) {
  for (const DeviceName &d : deviceNames)
    if (d.device == device) return d.name;
  return "";
}

// Limbo has a name for display but cannot be selected by it; like an unknown name, it gives
// EV_NONE.
IOEventFlags jshFromDeviceString(const char *device) {
  for (const DeviceName &d : deviceNames)
    if (d.device != EV_LIMBO && strcmp(device, d.name) == 0) return d.device;
  return EV_NONE;
}

JsVar *jshGetDeviceObject(IOEventFlags device) {
  const char *name = jshGetDeviceString(device);
  if (!name[0]) return nullptr;
  return jsvObjectGetChild(execInfo.root, name, 0);
}

void jshInitDevices() {
  jshResetPinStateIsManual();
  std::lock_guard<std::mutex> guard(ringLock);
  jshSerialDeviceCTSPins[0] = PIN_UNDEFINED;
  jshSerialDeviceCTSPins[1] = PIN_UNDEFINED;
  // USB serial starts with XON/XOFF enabled and Serial1 without. Assigning the whole state also
  // drops pending flow-control bytes.
  jshSerialDeviceStates[0] = SDS_FLOW_CONTROL_XON_XOFF;
  jshSerialDeviceStates[1] = SDS_NONE;
  for (int i = 0; i < EV_EXTI_MAX; i++) {
    jshEventCallbacks[i] = nullptr;
    jshEventDataPins[i] = PIN_UNDEFINED;
  }
}

// Queued input and output survive a reset, because neither ring is touched.
void jshResetDevices() {
  jshInitDevices();
}
