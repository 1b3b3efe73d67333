/*
 * The utility timer's queue without its thread (nothing runs the tasks
 * here): time order with newest-first ties, lookups by pin and buffer, the
 * 15-task limit, removal, and signals refused without a pin function.
 */
#include <gtest/gtest.h>

#include "jshardware.h"
#include "jstimer.h"
#include "pool_fixture.h"

namespace {

// The queue is global state, so it is emptied on both sides of a test. It is filled directly
// through setTask or jstStartSignal, and a test calls the handler itself when it wants due tasks
// to run.
class UtilTimerQueue : public BarePoolTest {
 protected:
  void SetUp() override {
    BarePoolTest::SetUp();
    jstReset();
  }
  void TearDown() override {
    // Comes before the base class's teardown, so the queue is emptied while the pool its buffers
    // live in still exists. The last test ends with its repeating read still queued.
    jstReset();
    BarePoolTest::TearDown();
  }
  // Pads the unused slots with PIN_UNDEFINED, which ends the list; left at zero they would count
  // as pin number 0. The caller must not pass more than UTILTIMERTASK_PIN_COUNT pins, as the copy
  // loop has no check of its own.
  static bool setTask(JsSysTime time, std::initializer_list<Pin> pins, uint8_t value) {
    UtilTimerTask task = {};
    task.time = time;
    task.type = UET_SET;
    int i = 0;
    for (Pin p : pins) task.data.set.pins[i++] = p;
    while (i < UTILTIMERTASK_PIN_COUNT) task.data.set.pins[i++] = PIN_UNDEFINED;
    task.data.set.value = value;
    return utilTimerInsertTask(&task);
  }
};

const JsSysTime FAR = (JsSysTime)1 << 50;

TEST_F(UtilTimerQueue, LookupFindsTheNewestByPinUpToTheListEnd) {
  ASSERT_TRUE(setTask(FAR + 10, {3}, 1));
  ASSERT_TRUE(setTask(FAR + 10, {3}, 0));  // same time: goes before, so the lookup still sees the first
  ASSERT_TRUE(setTask(FAR + 5, {1, 2, 7, PIN_UNDEFINED}, 4));
  UtilTimerTask t;
  // The queue now reads FAR + 5, then FAR + 10 with value 0, then FAR + 10 with value 1. The match
  // nearest the end wins, hence 1.
  ASSERT_TRUE(jstGetLastPinTimerTask(3, &t));
  EXPECT_EQ(t.data.set.value, 1);
  ASSERT_TRUE(jstGetLastPinTimerTask(7, &t)) << "third in its list";
  EXPECT_EQ(t.time, FAR + 5);
  EXPECT_FALSE(jstGetLastPinTimerTask(9, &t));
  UtilTimerTask afterEnd = {};
  afterEnd.time = FAR;
  afterEnd.type = UET_SET;
  afterEnd.data.set.pins[0] = 4;
  afterEnd.data.set.pins[1] = PIN_UNDEFINED;
  afterEnd.data.set.pins[2] = 8;
  afterEnd.data.set.pins[3] = PIN_UNDEFINED;
  ASSERT_TRUE(utilTimerInsertTask(&afterEnd));
  EXPECT_FALSE(jstGetLastPinTimerTask(8, &t)) << "listed after the end marker";
}

TEST_F(UtilTimerQueue, HoldsFifteenTasks) {
  // Times fall from FAR + 15 to FAR + 1, so each insert goes to the front. The refused sixteenth
  // would be earliest of them, yet it pushes nothing out.
  for (int i = 0; i < 15; i++) ASSERT_TRUE(setTask(FAR + 15 - i, {1}, (uint8_t)i)) << i;
  EXPECT_FALSE(setTask(FAR, {1}, 99));
  EXPECT_EQ(jstGetTaskCount(), 15);
  jstReset();
  EXPECT_EQ(jstGetTaskCount(), 0);
}

TEST_F(UtilTimerQueue, BufferTasksAreFoundAndStoppedByEitherBuffer) {
  JsVar *a = jsvNewFromString("abcd"), *b = jsvNewFromString("efgh"), *c = jsvNewFromString("ijkl");
  EXPECT_TRUE(jstStartSignal(FAR, 100, 5, a, b, UET_READ_BYTE));
  EXPECT_FALSE(jstStartSignal(FAR, 100, 5, c, 0, UET_WRITE_BYTE)) << "no pin function to write to";
  EXPECT_FALSE(jstStartSignal(FAR, 100, PIN_UNDEFINED, c, 0, UET_READ_BYTE));
  EXPECT_FALSE(jstStartSignal(FAR, 100, 5, c, 0, UET_SET)) << "not a buffer task";
  EXPECT_EQ(jstGetTaskCount(), 1);
  UtilTimerTask t;
  // Searches by the second buffer. The first run is due one period after the start time, at FAR +
  // 100.
  ASSERT_TRUE(jstGetLastBufferTimerTask(b, &t));
  EXPECT_EQ(t.time, FAR + 100);
  EXPECT_EQ(t.repeatInterval, 100u);
  EXPECT_FALSE(jstGetLastBufferTimerTask(c, &t));
  EXPECT_FALSE(jstStopBufferTimerTask(c));
  EXPECT_TRUE(jstStopBufferTimerTask(b));
  EXPECT_EQ(jstGetTaskCount(), 0);
  jsvUnLock3(a, b, c);
}

TEST_F(UtilTimerQueue, DueTasksRunInTimeOrderAndRepeatWithoutDrift) {
  JsVar *buf = jsvNewFromString("\x01\x02\x03");
  JsSysTime now = jshGetSystemTime();
  // Periods fall at now - 600, now - 200 and now + 200. The first two are missed, so the task
  // should be queued again at the next one still ahead.
  ASSERT_TRUE(jstStartSignal(now - 1000, 400, 5, buf, 0, UET_READ_BYTE));
  jstUtilTimerInterruptHandler();  // due: first period in the past; missed periods are skipped
  UtilTimerTask t;
  ASSERT_TRUE(jstGetLastBufferTimerTask(buf, &t));
  EXPECT_GT(t.time, now);
  // A whole number of periods from the start, such as 1200 = 3 * 400, shows that the repeat keeps
  // to the original grid and does not restart from the handler's clock.
  EXPECT_EQ((t.time - (now - 1000)) % 400, 0);
  jsvUnLock(buf);
}

}  // namespace
