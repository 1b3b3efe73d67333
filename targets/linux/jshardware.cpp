/*
 * Linux hardware layer: raw terminal and the input thread, wall-clock time,
 * sysfs GPIO with polled watches, device files, the emulated flash file and
 * the fixed answers of hardware the board lacks.
 *
 * The input thread waits in select() on standard input, the open device
 * files and a wake pipe, so typed bytes are queued at once; after queueing
 * it writes to a second pipe on which the main loop sleeps, so an idle
 * console answers at once and an idle process wakes only every 50 ms.
 * Raw mode is applied once per process and undone at exit, on fatal signals
 * and on termination signals nobody else handles.
 */
#include "jshardware.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <poll.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jspin.h"
#include "jstimer.h"
#include "jsvar.h"

#define GPIO_PATH "/sys/class/gpio"
#define PIN_COUNT 32
#define DEVICE_COUNT (EV_DEVICE_MAX + 1)
#define MAX_SLEEP_US 50000
#define MIN_SLEEP_US 1000
#define OUTPUT_FLUSH_MS 2000
#define INPUT_EVENTS_LIMIT 127
#define CTRL_C_ESCALATION_US 50000

#define JSH_NET_WAIT_MAX 32

static const char FLASH_FILE[] = "kavoro.flash";

static std::atomic<int> ioDevices[DEVICE_COUNT];
/* The file at end of input (a regular file, a hung-up terminal): select()
 * would report it readable forever, so it is no longer read. */
static std::atomic<bool> ioDeviceInputEnded[DEVICE_COUNT];
static JshPinState gpioState[PIN_COUNT];
static std::atomic<bool> gpioShouldWatch[PIN_COUNT];
static std::atomic<bool> gpioLastState[PIN_COUNT];
static std::atomic<uint8_t> gpioEventFlags[PIN_COUNT];
static std::atomic<bool> isInitialised;
static pthread_t inputThread;
static bool inputThreadRunning;
static struct termios orig_termios;
static bool terminal_set;
/* [0] read end, [1] write end; -1 when closed. */
static int wakeMainPipe[2] = {-1, -1};
static int wakeInputPipe[2] = {-1, -1};

/* ------------------------------------------------------------- terminal */

static void reset_terminal_mode() {
  if (terminal_set) tcsetattr(0, TCSANOW, &orig_termios);
}

static const int FATAL_SIGNALS[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
static const int TERMINATION_SIGNALS[] = {SIGTERM, SIGHUP, SIGQUIT};
static struct sigaction previousActions[NSIG];

/* Restores the terminal, then lets the earlier disposition act: a faulting
 * instruction faults again into it, a raised signal is raised again. */
static void restoreTerminalOnSignal(int sig) {
  reset_terminal_mode();
  sigaction(sig, &previousActions[sig], nullptr);
  if (sig == SIGABRT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT) raise(sig);
}

static void hookSignal(int sig, bool onlyIfDefault) {
  struct sigaction current;
  if (sigaction(sig, nullptr, &current) != 0) return;
  if (onlyIfDefault && !(current.sa_handler == SIG_DFL && !(current.sa_flags & SA_SIGINFO))) return;
  previousActions[sig] = current;
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = restoreTerminalOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_NODEFER;
  sigaction(sig, &action, nullptr);
}

static void setRawTerminal() {
  if (terminal_set || !isatty(0) || tcgetattr(0, &orig_termios) != 0) return;
  terminal_set = true;
  atexit(reset_terminal_mode);
  for (int sig : FATAL_SIGNALS) hookSignal(sig, false);
  for (int sig : TERMINATION_SIGNALS) hookSignal(sig, true);
  struct termios raw = orig_termios;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
}

void jshConsoleWrite(char ch) {
  fputc(ch, stdout);
  if (ch == '\n') fflush(stdout);
}

void jshConsoleFlush() {
  fflush(stdout);
}

/* ----------------------------------------------------------------- pipes */

static void openPipe(int fds[2]) {
  if (fds[0] >= 0) return;
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
}

static void closePipe(int fds[2]) {
  for (int i = 0; i < 2; i++) {
    if (fds[i] >= 0) close(fds[i]);
    fds[i] = -1;
  }
}

static void pokePipe(int fd) {
  if (fd < 0) return;
  char b = 0;
  ssize_t ignored = write(fd, &b, 1);
  (void)ignored;
}

static void drainPipe(int fd) {
  char buf[64];
  while (fd >= 0 && read(fd, buf, sizeof(buf)) > 0) {}
}

void jshInputArrived() {
  pokePipe(wakeMainPipe[1]);
}

void jshUSARTKick(IOEventFlags device) {
  NOT_USED(device);
  pokePipe(wakeInputPipe[1]);
}

/* ----------------------------------------------------------------- sysfs */

/* False, with errno, when the file cannot be opened, or (when asked to
 * care) does not take the text. */
static bool sysfsWrite(const char *path, const char *text, bool checkWrite = true) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  size_t length = strlen(text);
  bool written = write(fd, text, length) == (ssize_t)length || !checkWrite;
  int reason = errno;
  close(fd);
  errno = reason;
  return written;
}

/* A pin that cannot be driven says so: without it a board with no GPIO files
 * (or a pin the kernel refuses) would read 0 and ignore every write. */
static bool pinFileFailed(const char *path) {
  jsExceptionHere(JSET_ERROR, "GPIO file %s: %s", path, strerror(errno));
  return false;
}



static void pinFilePath(char *buf, size_t len, Pin pin, const char *file) {
  snprintf(buf, len, GPIO_PATH "/gpio%d/%s", (int)pin, file);
}

/* The pin's level; *ok (when given) tells whether its file could be read. */
static bool readPinValue(Pin pin, char *path, size_t pathSize, bool *ok) {
  pinFilePath(path, pathSize, pin, "value");
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  ssize_t n = -1;
  char buf[20];
  if (fd >= 0) {
    n = read(fd, buf, 19);
    int reason = errno;
    close(fd);
    errno = reason;
  }
  *ok = n > 0;
  if (n <= 0) return false;
  buf[n] = 0;
  return strtol(buf, nullptr, 10) != 0;
}

static bool writePinNumber(const char *file, Pin pin) {
  char num[8];
  snprintf(num, sizeof(num), "%d", (int)pin);
  return sysfsWrite(file, num);
}

/* ---------------------------------------------------------- input thread */

static bool sendToDevice(IOEventFlags device, uint8_t data, void *ctx) {
  NOT_USED(ctx);
  int fd = ioDevices[device];
  if (fd <= 0) return true;  // no file: the byte is dropped
  ssize_t n = write(fd, &data, 1);
  return n == 1 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

/* Sends what the devices will take now; true if anything went out or is
 * still waiting. */
static bool drainOutput() {
  bool busy = false;
  for (int guard = 0; guard < 1024; guard++) {
    IOEventFlags device = jshGetDeviceWithPendingFlowControl();
    if (device == EV_NONE) device = jshGetDeviceToTransmit();
    if (device == EV_NONE) break;
    busy = true;
    if (!jshTransmitNextChar(device, sendToDevice, nullptr)) break;
  }
  return busy;
}

static void escalateCtrlC(JsSysTime *lastStep) {
  JsSysTime now = jshGetSystemTime();
  if (now - *lastStep < CTRL_C_ESCALATION_US && now >= *lastStep) return;
  *lastStep = now;
  uint32_t old = jspGetExecute();
  uint32_t next;
  do {
    next = old;
    if (next & EXEC_CTRL_C_WAIT) next = (next & ~(uint32_t)EXEC_CTRL_C_WAIT) | EXEC_INTERRUPTED;
    if (next & EXEC_CTRL_C) next = (next & ~(uint32_t)EXEC_CTRL_C_MASK) | EXEC_CTRL_C_WAIT;
    if (next == old) return;
  } while (!execInfo.execute.compare_exchange_weak(old, next, std::memory_order_relaxed));
}

static bool pollPins() {
  bool any = false;
  for (int pin = 0; pin < PIN_COUNT; pin++) {
    if (!gpioShouldWatch[pin]) continue;
    any = true;
    char path[64];
    bool ok;
    bool value = readPinValue((Pin)pin, path, sizeof(path), &ok);
    if (value != gpioLastState[pin]) {
      gpioLastState[pin] = value;
      uint8_t channel = gpioEventFlags[pin];
      if (channel) jshPushIOEvent((IOEventFlags)(channel | (value ? EV_EXTI_IS_HIGH : 0)), jshGetSystemTime());
    }
  }
  return any;
}

static void *jshInputThread(void *arg) {
  NOT_USED(arg);
  bool stdinOpen = true;
  JsSysTime lastCtrlCStep = jshGetSystemTime();
  bool busy = false;
  while (isInitialised) {
    fd_set readable;
    FD_ZERO(&readable);
    int maxFd = -1;
    bool roomForInput = jshGetEventsUsed() < INPUT_EVENTS_LIMIT;
    if (stdinOpen && roomForInput) {
      FD_SET(0, &readable);
      maxFd = 0;
    }
    if (roomForInput) {
      for (int d = EV_SERIAL_START; d <= EV_SERIAL_MAX; d++) {
        int fd = ioDevices[d];
        if (fd > 0 && !ioDeviceInputEnded[d]) {
          FD_SET(fd, &readable);
          if (fd > maxFd) maxFd = fd;
        }
      }
    }
    if (wakeInputPipe[0] >= 0) {
      FD_SET(wakeInputPipe[0], &readable);
      if (wakeInputPipe[0] > maxFd) maxFd = wakeInputPipe[0];
    }
    struct timeval timeout = {0, busy ? MIN_SLEEP_US : MAX_SLEEP_US};
    int ready = select(maxFd + 1, &readable, nullptr, nullptr, &timeout);
    busy = false;
    escalateCtrlC(&lastCtrlCStep);
    if (ready > 0) {
      if (wakeInputPipe[0] >= 0 && FD_ISSET(wakeInputPipe[0], &readable)) drainPipe(wakeInputPipe[0]);
      if (stdinOpen && FD_ISSET(0, &readable)) {
        char buf[64];
        ssize_t n = read(0, buf, sizeof(buf));
        if (n > 0) {
          for (ssize_t i = 0; i < n; i++) jshPushIOCharEvent(EV_USBSERIAL, buf[i]);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          stdinOpen = false;
        }
      }
      for (int d = EV_SERIAL_START; d <= EV_SERIAL_MAX; d++) {
        int fd = ioDevices[d];
        if (fd <= 0 || !FD_ISSET(fd, &readable)) continue;
        char buf[32];
        ssize_t n = read(fd, buf, sizeof(buf));
        if (n > 0) {
          jshPushIOCharEvents((IOEventFlags)d, buf, (unsigned)n);
          busy = true;
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          ioDeviceInputEnded[d] = true;
        }
      }
    }
    if (drainOutput()) busy = true;
    if (pollPins()) busy = true;
  }
  return nullptr;
}

/* ------------------------------------------------------- utility timer */

/* The utility timer's tick runs on a thread of its own against the
 * monotonic clock, so timed pin changes happen at their instant whatever the
 * event loop is doing. The handler is called without timerMutex held, since
 * it re-arms the timer itself. POSIX objects with static initialisers, so
 * an exit() that skips jshKill destroys nothing the thread still uses. */
static pthread_mutex_t timerMutex = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t timerWake;
static struct timespec timerDeadline;
static bool timerArmed, timerStop, timerThreadRunning;
static pthread_t timerThread;

static bool timespecReached(const struct timespec *t) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > t->tv_sec || (now.tv_sec == t->tv_sec && now.tv_nsec >= t->tv_nsec);
}

static void *utilTimerThread(void *) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  pthread_mutex_lock(&timerMutex);
  while (!timerStop) {
    if (!timerArmed) {
      pthread_cond_wait(&timerWake, &timerMutex);
    } else if (!timespecReached(&timerDeadline)) {
      pthread_cond_timedwait(&timerWake, &timerMutex, &timerDeadline);
    } else {
      timerArmed = false;
      pthread_mutex_unlock(&timerMutex);
      jstUtilTimerInterruptHandler();
      pthread_mutex_lock(&timerMutex);
    }
  }
  pthread_mutex_unlock(&timerMutex);
  return nullptr;
}

static void utilTimerArm(JsSysTime period) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  if (period < 0) period = 0;
  long long ns = t.tv_nsec + (period % 1000000) * 1000;
  t.tv_sec += (time_t)(period / 1000000 + ns / 1000000000);
  t.tv_nsec = (long)(ns % 1000000000);
  pthread_mutex_lock(&timerMutex);
  timerDeadline = t;
  timerArmed = true;
  pthread_cond_signal(&timerWake);
  pthread_mutex_unlock(&timerMutex);
}

void jshUtilTimerStart(JsSysTime period) {
  utilTimerArm(period);
}

void jshUtilTimerReschedule(JsSysTime period) {
  utilTimerArm(period);
}

void jshUtilTimerDisable() {
  pthread_mutex_lock(&timerMutex);
  timerArmed = false;
  pthread_mutex_unlock(&timerMutex);
}

static void utilTimerThreadStart() {
  static bool condReady;
  if (!condReady) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&timerWake, &attr);
    pthread_condattr_destroy(&attr);
    condReady = true;
  }
  timerStop = false;
  timerArmed = false;
  int err = pthread_create(&timerThread, nullptr, utilTimerThread, nullptr);
  timerThreadRunning = err == 0;
  if (err) printf("Unable to create timer thread, %s", strerror(err));
}

static void utilTimerThreadStop() {
  pthread_mutex_lock(&timerMutex);
  timerStop = true;
  pthread_cond_signal(&timerWake);
  pthread_mutex_unlock(&timerMutex);
  if (timerThreadRunning) pthread_join(timerThread, nullptr);
  timerThreadRunning = false;
}

/* ------------------------------------------------------------- lifecycle */

void jshInit() {
  for (int d = 0; d < DEVICE_COUNT; d++) ioDevices[d] = 0;
  jshInitDevices();
  setRawTerminal();
  for (int pin = 0; pin < PIN_COUNT; pin++) {
    gpioState[pin] = JSHPINSTATE_UNDEFINED;
    gpioEventFlags[pin] = 0;
    gpioShouldWatch[pin] = false;
    gpioLastState[pin] = false;
  }
  openPipe(wakeMainPipe);
  openPipe(wakeInputPipe);
  isInitialised = true;
  /* The helper threads take no signals: SIGINT's interruption and the
   * alarms of tools that watch the process belong to the main thread. */
  sigset_t all, old;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &old);
  int err = pthread_create(&inputThread, nullptr, jshInputThread, nullptr);
  inputThreadRunning = err == 0;
  if (err) printf("Unable to create input thread, %s", strerror(err));
  utilTimerThreadStart();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

/* Sends what is still queued before the devices close: the input thread,
 * which sends output, may have stopped between its last pass and the last
 * bytes queued. What a device has not taken within OUTPUT_FLUSH_MS (nobody
 * reads at its far end) is given up. */
static void flushOutput() {
  JsSysTime giveUp = jshGetSystemTime() + jshGetTimeFromMilliseconds(OUTPUT_FLUSH_MS);
  while (jshHasTransmitData() && jshGetSystemTime() < giveUp) {
    if (!drainOutput()) break;
    if (jshHasTransmitData()) usleep(MIN_SLEEP_US);
  }
}

void jshKill() {
  utilTimerThreadStop();
  isInitialised = false;
  pokePipe(wakeInputPipe[1]);
  if (inputThreadRunning) pthread_join(inputThread, nullptr);
  inputThreadRunning = false;
  flushOutput();
  for (int d = 0; d < DEVICE_COUNT; d++) {
    int fd = ioDevices[d].exchange(0);
    if (fd > 0) close(fd);
  }
  for (int pin = 0; pin < PIN_COUNT; pin++) {
    if (gpioState[pin] != JSHPINSTATE_UNDEFINED) writePinNumber(GPIO_PATH "/unexport", (Pin)pin);
    gpioState[pin] = JSHPINSTATE_UNDEFINED;
    gpioShouldWatch[pin] = false;
    gpioEventFlags[pin] = 0;
  }
  closePipe(wakeMainPipe);
  closePipe(wakeInputPipe);
  fflush(stdout);
}

void jshReset() {
  jshResetDevices();
}

void jshIdle() {}

bool jshIsAnyPinWatched() {
  for (int pin = 0; pin < PIN_COUNT; pin++)
    if (gpioShouldWatch[pin]) return true;
  return false;
}

/* Set by the network driver's initialisation (main thread only). */
static JshWaitDescriptors sleepWaitDescriptors;

void jshSetSleepWaitDescriptors(JshWaitDescriptors get) {
  sleepWaitDescriptors = get;
}

bool jshSleep(JsSysTime timeUntilWake) {
  fflush(stdout);
  JsSysTime us = timeUntilWake;
  if (us > 0x7FFFFFFF) us = 0x7FFFFFFF;
  if (jshIsAnyPinWatched() && us > MIN_SLEEP_US) us = MIN_SLEEP_US;
  else if (us > MAX_SLEEP_US) us = MAX_SLEEP_US;
  else if (us < MIN_SLEEP_US) return true;
  /* Network sockets end the sleep as soon as they have something. */
  struct pollfd fds[1 + JSH_NET_WAIT_MAX];
  fds[0].fd = wakeMainPipe[0];
  fds[0].events = POLLIN;
  fds[0].revents = 0;
  int count = 1;
  if (sleepWaitDescriptors) count += sleepWaitDescriptors(fds + 1, JSH_NET_WAIT_MAX);
  if (poll(fds, (nfds_t)count, (int)((us + 999) / 1000)) > 0 && (fds[0].revents & POLLIN)) drainPipe(fds[0].fd);
  return true;
}

/* ------------------------------------------------------------------ time */

JsSysTime jshGetSystemTime() {
  struct timeval tm;
  gettimeofday(&tm, nullptr);
  return (JsSysTime)tm.tv_sec * 1000000 + tm.tv_usec;
}

void jshSetSystemTime(JsSysTime time) {
  NOT_USED(time);
}

JsSysTime jshGetTimeFromMilliseconds(double ms) {
  return jsuFloatToInt64(ms * 1000);
}

double jshGetMillisecondsFromTime(JsSysTime time) {
  return (double)time / 1000;
}

void jshDelayMicroseconds(int microsec) {
  if (microsec <= 0) return;
  struct timeval tv = {(time_t)(microsec / 1000000), (suseconds_t)(microsec % 1000000)};
  select(0, nullptr, nullptr, nullptr, &tv);
}

/* ------------------------------------------------------------------ GPIO */

bool jshPinStateIsOutput(JshPinState state) {
  switch (state & JSHPINSTATE_MASK) {
  case JSHPINSTATE_GPIO_OUT:
  case JSHPINSTATE_GPIO_OUT_OPENDRAIN:
  case JSHPINSTATE_GPIO_OUT_OPENDRAIN_PULLUP:
  case JSHPINSTATE_AF_OUT:
  case JSHPINSTATE_AF_OUT_OPENDRAIN:
  case JSHPINSTATE_USART_OUT:
  case JSHPINSTATE_DAC_OUT:
  case JSHPINSTATE_I2C:
    return true;
  default:
    return false;
  }
}

/* Exports the pin when it never was and sets its direction. A failure is
 * raised as an error when asked to report, and leaves the state unset so
 * that the next use tries (and reports) again. */
static void pinSetState(Pin pin, JshPinState state, bool report) {
  if (pin >= PIN_COUNT || state == gpioState[pin]) return;
  /* A pin exported before (EBUSY) is as good as one exported now. */
  if (gpioState[pin] == JSHPINSTATE_UNDEFINED && !writePinNumber(GPIO_PATH "/export", pin) && errno != EBUSY) {
    if (report) pinFileFailed(GPIO_PATH "/export");
    return;
  }
  char path[64];
  pinFilePath(path, sizeof(path), pin, "direction");
  if (!sysfsWrite(path, jshPinStateIsOutput(state) ? "out" : "in", false)) {
    if (report) pinFileFailed(path);
    return;
  }
  gpioState[pin] = state;
}

void jshPinSetState(Pin pin, JshPinState state) {
  pinSetState(pin, state, true);
}

JshPinState jshPinGetState(Pin pin) {
  if (pin >= PIN_COUNT) return JSHPINSTATE_UNDEFINED;
  JshPinState state = gpioState[pin];
  if (jshPinStateIsOutput(state) && jshPinGetValue(pin)) state = (JshPinState)(state | JSHPINSTATE_PIN_IS_ON);
  return state;
}

void jshPinSetValue(Pin pin, bool value) {
  if (pin >= PIN_COUNT) return;
  char path[64];
  pinFilePath(path, sizeof(path), pin, "value");
  sysfsWrite(path, value ? "1" : "0");
}

bool jshPinGetValue(Pin pin) {
  if (pin >= PIN_COUNT) return false;
  char path[64];
  bool ok;
  bool value = readPinValue(pin, path, sizeof(path), &ok);
  if (!ok) pinFileFailed(path);
  return value;
}

void jshPinPulse(Pin pin, bool value, double seconds) {
  if (!jshIsPinValid(pin)) {
    jsError("Invalid pin!");
    return;
  }
  jshPinSetState(pin, JSHPINSTATE_GPIO_OUT);
  jshPinSetValue(pin, value);
  jshDelayMicroseconds((int)jsuFloatToInt64(seconds * 1000000));
  jshPinSetValue(pin, !value);
}

/* Lowest channel that no pin uses, or EV_NONE. */
static IOEventFlags findFreeChannel() {
  for (int channel = EV_EXTI0; channel <= EV_EXTI_MAX; channel++) {
    bool used = false;
    for (int pin = 0; pin < PIN_COUNT && !used; pin++) used = gpioEventFlags[pin] == channel;
    if (!used) return (IOEventFlags)channel;
  }
  return EV_NONE;
}

IOEventFlags jshPinWatch(Pin pin, bool shouldWatch) {
  if (!jshIsPinValid(pin)) {
    jsError("Invalid pin!");
    return EV_NONE;
  }
  if (shouldWatch) {
    IOEventFlags channel = findFreeChannel();
    if (channel != EV_NONE) {
      /* A watch polls quietly, as the input thread does: a pin it cannot
       * read just never changes. */
      pinSetState(pin, JSHPINSTATE_GPIO_IN, false);
      char path[64];
      bool ok;
      gpioLastState[pin] = readPinValue(pin, path, sizeof(path), &ok);
      gpioEventFlags[pin] = channel;
      gpioShouldWatch[pin] = true;
      return channel;
    }
    jsError("You can only have a maximum of 16 watches!");
  }
  gpioShouldWatch[pin] = false;
  gpioEventFlags[pin] = 0;
  return EV_NONE;
}

bool jshCanWatch(Pin pin) {
  return jshIsPinValid(pin) && findFreeChannel() != EV_NONE;
}

bool jshIsEventForPin(IOEvent *event, Pin pin) {
  return pin < PIN_COUNT && gpioEventFlags[pin] != 0 && IOEVENTFLAGS_GETTYPE(event->flags) == gpioEventFlags[pin];
}

JsVarFloat jshPinAnalog(Pin pin) {
  NOT_USED(pin);
  jsError("Analog is not supported on this device.");
  return 0;
}

int jshPinAnalogFast(Pin pin) {
  NOT_USED(pin);
  return 0;
}

/* No PWM is driven, but the pin is claimed as an output, so that a pin the
 * board cannot drive reports it here as it does for digitalWrite. */
int jshPinAnalogOutput(Pin pin, JsVarFloat value, JsVarFloat freq, JshAnalogOutputFlags flags) {
  if (jshIsPinValid(pin)) jshPinSetState(pin, JSHPINSTATE_DAC_OUT);
  NOT_USED(value);
  NOT_USED(freq);
  NOT_USED(flags);
  return 0;
}

/* The board has no analog outputs, but a GPIO output can still follow a
 * sample stream: at or above half scale it is high. The function code names
 * the pin, so the timer thread needs no table to find it. */
#define DIGITAL_OUTPUT_FUNCTION 0x4000

int jshGetCurrentPinFunction(Pin pin) {
  if (!jshIsPinValid(pin) || !jshPinStateIsOutput((JshPinState)gpioState[pin])) return 0;
  return DIGITAL_OUTPUT_FUNCTION | pin;
}

void jshSetOutputValue(int func, int value) {
  if ((func & ~0xFF) != DIGITAL_OUTPUT_FUNCTION) return;
  Pin pin = (Pin)(func & 0xFF);
  if (pin < PIN_COUNT) jshPinSetValue(pin, value >= 32768);
}

/* --------------------------------------------------------------- devices */

bool jshIsDeviceInitialised(IOEventFlags device) {
  NOT_USED(device);
  return true;
}

void jshSetDeviceFile(IOEventFlags device, int fd) {
  device = IOEVENTFLAGS_GETTYPE(device);
  if (device >= DEVICE_COUNT) return;
  ioDeviceInputEnded[device] = false;
  int old = ioDevices[device].exchange(fd > 0 ? fd : 0);
  if (old > 0 && old != fd) close(old);
  pokePipe(wakeInputPipe[1]);
}

int jshGetDeviceFile(IOEventFlags device) {
  device = IOEVENTFLAGS_GETTYPE(device);
  if (device >= DEVICE_COUNT) return 0;
  return ioDevices[device];
}

/* The device object's "path" into buf; false (and the error) without one. */
static bool devicePath(IOEventFlags device, char *buf, size_t len) {
  JsVar *obj = jshGetDeviceObject(device);
  JsVar *path = obj ? jsvObjectGetChild(obj, "path", 0) : nullptr;
  bool ok = jsvIsString(path);
  if (ok) jsvGetString(path, buf, len);
  jsvUnLock2(path, obj);
  if (!ok) jsError("No path defined for device");
  return ok;
}

/* Opens the device's file afresh; -1 (and the error naming the path and the
 * system's reason) when that fails. */
static int openDeviceFile(IOEventFlags device) {
  jshSetDeviceFile(device, -1);
  char path[256];
  if (!devicePath(device, path, sizeof(path))) return -1;
  int fd = open(path, O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    jsExceptionHere(JSET_ERROR, "Open of path %s failed: %s", path, strerror(errno));
    return -1;
  }
  jshSetDeviceFile(device, fd);
  return fd;
}

static speed_t baudToSpeed(int baud) {
  static const struct {
    int baud;
    speed_t speed;
  } speeds[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
      {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
      {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
      {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
      {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
  };
  for (auto &s : speeds)
    if (s.baud == baud) return s.speed;
  return B0;
}

void jshUSARTSetup(IOEventFlags device, JshUSARTInfo *inf) {
  jshSetDeviceFile(device, -1);
  if (inf->errorHandling) {
    jsExceptionHere(JSET_ERROR, "Linux Kavoro builds can't handle framing/parity errors (errors:true)");
    return;
  }
  int fd = openDeviceFile(device);
  if (fd < 0) return;
  struct termios settings;
  speed_t speed = baudToSpeed(inf->baudRate);
  if (tcgetattr(fd, &settings) != 0) return;  // not a terminal: bytes go through as they are
  if (speed == B0) {
    jsError("No baud rate defined for device");
    return;
  }
  cfsetispeed(&settings, speed);
  cfsetospeed(&settings, speed);
  cfmakeraw(&settings);
  settings.c_cflag &= ~(tcflag_t)(PARENB | PARODD | CSTOPB | CSIZE);
  if (inf->parity == 1) settings.c_cflag |= PARENB | PARODD;
  if (inf->parity == 2) settings.c_cflag |= PARENB;
  if (inf->stopbits == 2) settings.c_cflag |= CSTOPB;
  switch (inf->bytesize) {
    case 8: settings.c_cflag |= CS8; break;
    case 7: settings.c_cflag |= CS7; break;
    case 6: settings.c_cflag |= CS6; break;
    default: settings.c_cflag |= CS5; break;
  }
  settings.c_cflag |= CLOCAL | CREAD;
  tcsetattr(fd, TCSANOW, &settings);
}

void jshSPISetup(IOEventFlags device, JshSPIInfo *inf) {
  NOT_USED(inf);
  openDeviceFile(device);
}

int jshSPISend(IOEventFlags device, int data) {
  if (data >= 0) jshTransmit(device, (unsigned char)data);
  return -1;
}

void jshSPISend16(IOEventFlags device, int data) {
  jshTransmit(device, (unsigned char)(data >> 8));
  jshTransmit(device, (unsigned char)data);
}

void jshSPISet16(IOEventFlags device, bool is16) {
  NOT_USED(device);
  NOT_USED(is16);
}

void jshSPISetReceive(bool isReceive) {
  NOT_USED(isReceive);
}

void jshSPIWait(IOEventFlags device) {
  NOT_USED(device);
}

void jshI2CSetup(IOEventFlags device, JshI2CInfo *inf) {
  NOT_USED(device);
  NOT_USED(inf);
}

void jshI2CWrite(IOEventFlags device, unsigned char address, int nBytes, const unsigned char *data, bool sendStop) {
  NOT_USED(device);
  NOT_USED(address);
  NOT_USED(nBytes);
  NOT_USED(data);
  NOT_USED(sendStop);
}

void jshI2CRead(IOEventFlags device, unsigned char address, int nBytes, unsigned char *data, bool sendStop) {
  NOT_USED(device);
  NOT_USED(address);
  NOT_USED(nBytes);
  NOT_USED(data);
  NOT_USED(sendStop);
}

/* --------------------------------------------------------- fixed answers */

void jshEnableWatchDog(JsVarFloat timeout) {
  NOT_USED(timeout);
}

void jshKickWatchDog() {}

JsVarFloat jshReadTemperature() {
  return NAN;
}

JsVarFloat jshReadVRef() {
  return NAN;
}

unsigned int jshSetSystemClock(JsVar *options) {
  NOT_USED(options);
  return 0;
}

void jshReboot() {
  jsExceptionHere(JSET_ERROR, "Not implemented");
}

/* ----------------------------------------------------------------- other */

int jshGetSerialNumber(unsigned char *data, int maxChars) {
  uint64_t serial = 0xDEADDEADDEADDEADull;
  FILE *f = fopen("/proc/cpuinfo", "r");
  if (f) {
    char line[256];
    while (fgets(line, sizeof(line), f)) {
      if (strncmp(line, "Serial", 6) != 0) continue;
      const char *colon = strchr(line, ':');
      if (!colon || !colon[1]) continue;
      char hex[20];
      strncpy(hex, colon + 2, sizeof(hex) - 1);
      hex[sizeof(hex) - 1] = 0;
      serial = (uint64_t)stringToIntWithRadix(hex, 16, nullptr, nullptr);
    }
    fclose(f);
  }
  unsigned char bytes[12] = {0};
  for (int i = 0; i < 8; i++) bytes[4 + i] = (unsigned char)(serial >> (8 * i));
  int n = maxChars < 12 ? maxChars : 12;
  memcpy(data, bytes, n > 0 ? (size_t)n : 0);
  return 12;
}

unsigned int jshGetRandomNumber() {
  unsigned int value = 0;
  if (getrandom(&value, sizeof(value), 0) != (ssize_t)sizeof(value)) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    value = (unsigned int)(ts.tv_nsec ^ (ts.tv_sec << 20)) ^ (unsigned int)jsuRand();
  }
  return value;
}

/* ------------------------------------------------------- emulated flash */

static bool flashInRange(uint32_t addr) {
  return addr >= FLASH_START && addr < FLASH_START + FLASH_TOTAL;
}

/* Writes erased bytes over [from, to) of the flash file. */
static void flashFillErased(int fd, off_t from, off_t to) {
  unsigned char erased[FLASH_PAGE_SIZE];
  memset(erased, 0xFF, sizeof(erased));
  while (from < to) {
    size_t part = to - from < (off_t)sizeof(erased) ? (size_t)(to - from) : sizeof(erased);
    ssize_t n = pwrite(fd, erased, part, from);
    if (n <= 0) return;
    from += n;
  }
}

/* Opens the flash file, extended to full size with erased bytes; -1 when it
 * cannot be opened (or, with dontCreate, does not exist). Each operation
 * opens it anew, so the file may be replaced or removed between them. */
static int jshFlashOpenFile(bool dontCreate) {
  int fd = open(FLASH_FILE, O_RDWR | O_CLOEXEC);
  if (fd < 0 && !dontCreate) fd = open(FLASH_FILE, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) == 0 && info.st_size < (off_t)FLASH_TOTAL) flashFillErased(fd, info.st_size, FLASH_TOTAL);
  return fd;
}

/* Reads up to len bytes at offset; the count read. */
static size_t flashReadAt(int fd, unsigned char *buf, size_t len, off_t offset) {
  size_t got = 0;
  while (got < len) {
    ssize_t n = pread(fd, buf + got, len - got, offset + (off_t)got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  return got;
}

bool jshFlashGetPage(uint32_t addr, uint32_t *startAddr, uint32_t *pageSize) {
  if (!flashInRange(addr)) return false;
  if (startAddr) *startAddr = addr & ~(FLASH_PAGE_SIZE - 1);
  if (pageSize) *pageSize = FLASH_PAGE_SIZE;
  return true;
}

JsVar *jshFlashGetFree() {
  JsVar *arr = jsvNewEmptyArray();
  JsVar *area = jsvNewObject();
  if (arr && area) {
    jsvObjectSetChildAndUnLock(area, "addr", jsvNewFromInteger((JsVarInt)FLASH_START));
    jsvObjectSetChildAndUnLock(area, "length", jsvNewFromInteger((JsVarInt)FLASH_TOTAL));
    jsvArrayPush(arr, area);
  }
  jsvUnLock(area);
  return arr;
}

void jshFlashErasePage(uint32_t addr) {
  int fd = jshFlashOpenFile(true);
  if (fd < 0) return;
  uint32_t start, size;
  if (jshFlashGetPage(addr, &start, &size)) flashFillErased(fd, start - FLASH_START, start - FLASH_START + size);
  close(fd);
}

static uint32_t clampFlashLength(uint32_t addr, uint32_t len) {
  uint32_t room = FLASH_START + FLASH_TOTAL - addr;
  return len < room ? len : room;
}

/* What lies past the end of flash, or could not be read, reads as erased. */
void jshFlashRead(void *buf, uint32_t addr, uint32_t len) {
  if (!flashInRange(addr)) return;
  size_t got = 0;
  int fd = jshFlashOpenFile(true);
  if (fd >= 0) {
    got = flashReadAt(fd, (unsigned char *)buf, clampFlashLength(addr, len), addr - FLASH_START);
    close(fd);
  }
  memset((unsigned char *)buf + got, 0xFF, len - got);
}

/* Flash bits only go from 1 to 0: what is written is ANDed into the file. */
void jshFlashWrite(void *buf, uint32_t addr, uint32_t len) {
  if (!flashInRange(addr)) return;
  int fd = jshFlashOpenFile(false);
  if (fd < 0) return;
  uint32_t n = clampFlashLength(addr, len);
  unsigned char chunk[4096];
  const unsigned char *src = (const unsigned char *)buf;
  for (uint32_t done = 0; done < n;) {
    uint32_t part = n - done < sizeof(chunk) ? n - done : (uint32_t)sizeof(chunk);
    off_t offset = (off_t)(addr - FLASH_START + done);
    if (flashReadAt(fd, chunk, part, offset) != part) memset(chunk, 0xFF, part);
    for (uint32_t i = 0; i < part; i++) chunk[i] &= src[done + i];
    ssize_t written = pwrite(fd, chunk, part, offset);
    (void)written;
    done += part;
  }
  close(fd);
}

size_t jshFlashGetMemMapAddress(size_t addr) {
  return addr;
}
