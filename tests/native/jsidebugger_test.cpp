// The debugger's wait for console input with the whole interpreter up: a
// queue nearly full of other devices' events (which the input thread would
// stop reading the terminal behind) is thinned out to make room, a shorter
// one is left alone for the event loop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "jsdevices.h"
#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"

namespace {

/* The whole interpreter, with standard input quiet so nothing but what a
 * test queues reaches the console. */
class DebuggerLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStdin = dup(0);
    int quiet = open("/dev/null", O_RDONLY);
    dup2(quiet, 0);
    close(quiet);
    jshInit();
    jsvInit(0);
    jsiInit(false);
    jsiConsoleInteractive = true;
  }
  void TearDown() override {
    jsiConsoleInteractive = false;
    jsiKill();
    jsvGarbageCollect();
    EXPECT_EQ(jsvGetMemoryUsage(), 0u) << "blocks leaked";
    jsvKill();
    jshKill();
    dup2(savedStdin, 0);
    close(savedStdin);
  }
  int savedStdin = -1;
};

/* Takes every waiting event; the number that came from the device. */
int takeEventsOf(IOEventFlags device) {
  int count = 0;
  IOEvent event;
  while (jshPopIOEvent(&event))
    if (IOEVENTFLAGS_GETTYPE(event.flags) == device) count++;
  return count;
}

TEST_F(DebuggerLoopTest, OtherDevicesEventsGiveWayFrom128) {
  struct Case {
    int waiting;
    int leftAfter;
  } cases[] = {
      {50, 50},    // fewer than 128: all wait for the event loop
      {127, 126},  // with the command 128: the oldest goes, then the command is read
      {200, 126},  // thinned to 127 with the command, which is then read
  };
  char command[] = "c\r";
  for (const Case &c : cases) {
    for (int i = 0; i < c.waiting; i++) jshPushIOEvent(EV_EXTI0, 0);
    jshPushIOCharEvents(EV_USBSERIAL, command, 2);
    jsiDebuggerLoop();
    EXPECT_FALSE(jsiStatus & JSIS_IN_DEBUGGER);
    EXPECT_FALSE(jspIsInterrupted());
    EXPECT_EQ(takeEventsOf(EV_EXTI0), c.leftAfter) << c.waiting << " waiting";
  }
}

TEST_F(DebuggerLoopTest, QuitInterruptsAndNeverNests) {
  char command[] = "q\r";
  jshPushIOCharEvents(EV_USBSERIAL, command, 2);
  jsiDebuggerLoop();
  EXPECT_TRUE(jspIsInterrupted());
  EXPECT_FALSE(jsiStatus & (JSIS_IN_DEBUGGER | JSIS_EXIT_DEBUGGER));
  jspSetInterrupted(false);
  // already inside: a second entry returns at once
  jsiStatusSet(JSIS_IN_DEBUGGER);
  jsiDebuggerLoop();
  EXPECT_TRUE(jsiStatus & JSIS_IN_DEBUGGER);
  jsiStatusClear(JSIS_IN_DEBUGGER);
}

}  // namespace
