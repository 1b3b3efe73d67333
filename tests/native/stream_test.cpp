/*
 * The stream buffer and File writes of typed arrays, from native code: the
 * buffer has no script-facing owner until serial ports and sockets exist,
 * and typed arrays are made here with the core's own constructor.
 */
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "jsinteractive.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrap_stream.h"
#include "jswrapper.h"
#include "pool_fixture.h"

// Checks the buffer that stream functions keep on an object, and then a typed array written to a
// file. The fixture supplies a fresh object per test; push and read wrap the native calls and
// unlock the strings they make. Pushed data goes to a "#ondata" handler if the object has one, and
// otherwise waits in the buffer until it is read.
class StreamTest : public ExecutorPoolTest {
 protected:
  JsVar *object = nullptr;
  void SetUp() override {
    ExecutorPoolTest::SetUp();
    object = jsvNewObject();
  }
  void TearDown() override {
    jsvUnLock(object);
    ExecutorPoolTest::TearDown();
  }
  bool push(const std::string &data, bool force) {
    JsVar *s = jsvNewStringOfLength((unsigned int)data.size(), data.c_str());
    bool taken = jswrap_stream_pushData(object, s, force);
    jsvUnLock(s);
    return taken;
  }
  std::string read(JsVarInt chars) {
    JsVar *r = jswrap_stream_read(object, chars);
    std::string s = text(r);
    jsvUnLock(r);
    return s;
  }
};

TEST_F(StreamTest, BufferKeepsDataUntilRead) {
  EXPECT_EQ(jswrap_stream_available(object), 0);
  EXPECT_EQ(read(5), "");
  EXPECT_TRUE(push("abc", false));
  EXPECT_TRUE(push("def", false));
  EXPECT_EQ(jswrap_stream_available(object), 6);
  EXPECT_EQ(read(2), "ab");
  EXPECT_EQ(jswrap_stream_available(object), 4);
  // A count of zero or less reads everything; one larger than the buffer, like 99 below, returns
  // what there is.
  EXPECT_EQ(read(0), "cdef");
  EXPECT_EQ(jswrap_stream_available(object), 0);
  EXPECT_TRUE(push("xyz", false));
  EXPECT_EQ(read(-1), "xyz");
  EXPECT_TRUE(push("12", false));
  EXPECT_EQ(read(99), "12");
}

TEST_F(StreamTest, NonObjectsHaveNoBuffer) {
  JsVar *number = jsvNewFromInteger(3);
  EXPECT_EQ(jswrap_stream_available(number), 0);
  EXPECT_EQ(jswrap_stream_read(number, 1), nullptr);
  jsvUnLock(number);
}

TEST_F(StreamTest, FullBufferRefusesOrTruncates) {
  jsErrorFlags = 0;
  EXPECT_TRUE(push(std::string(500, 'a'), false));
  // 500 + 20 exceeds the 512 bytes of the buffer. Without force the whole string is refused and no
  // error flag is set.
  EXPECT_FALSE(push(std::string(20, 'b'), false));
  EXPECT_EQ(jswrap_stream_available(object), 500) << "refused data must leave the buffer alone";
  EXPECT_EQ(jsErrorFlags & JSERR_BUFFER_FULL, 0);
  EXPECT_TRUE(push(std::string(12, 'c'), false));
  // The 12 bytes before this filled the buffer exactly, so nothing of the forced string fits. The
  // data is dropped, the call returns false and the flag is raised.
  EXPECT_FALSE(push(std::string(20, 'd'), true));
  EXPECT_EQ(jswrap_stream_available(object), STREAM_BUFFER_SIZE);
  EXPECT_NE(jsErrorFlags & JSERR_BUFFER_FULL, 0);
  std::string all = read(0);
  EXPECT_EQ(all.substr(500), std::string(12, 'c'));
  jsErrorFlags = 0;
}

TEST_F(StreamTest, DataHandlerTakesEverythingAtOnce) {
  JsVar *handler = jspEvaluate("(function(d){ got = (typeof got == 'string' ? got : '') + d + '|'; })", false);
  jsvObjectSetChild(object, "#ondata", handler);
  // 600 characters are more than the buffer can hold, so arriving in one piece shows that they
  // bypass it.
  EXPECT_TRUE(push(std::string(600, 'z'), false));
  EXPECT_TRUE(push("ok", false));
  JsVar *got = jsvObjectGetChild(execInfo.root, "got", 0);
  EXPECT_EQ(text(got), std::string(600, 'z') + "|ok|");
  EXPECT_EQ(jswrap_stream_available(object), 0);
  jsvUnLock2(got, handler);
  jsvObjectRemoveChild(execInfo.root, "got");
}

TEST_F(StreamTest, InterruptedHandlerIsRemoved) {
  JsVar *handler = jspEvaluate("(function(d){})", false);
  jsvObjectSetChild(object, "#ondata", handler);
  jsvUnLock(handler);
  jsErrorFlags = 0;
  jspSetInterrupted(true);
  // The data counts as taken although the handler was interrupted, so it does not turn up in the
  // buffer later.
  EXPECT_TRUE(push("lost", false));
  jspSetInterrupted(false);
  EXPECT_NE(jsErrorFlags & JSERR_CALLBACK, 0);
  EXPECT_FALSE(jsiObjectHasCallbacks(object, "#ondata"));
  // With the handler gone, new data is buffered again.
  EXPECT_TRUE(push("kept", false));
  EXPECT_EQ(read(0), "kept");
  jsErrorFlags = 0;
}

/* File.write walks a typed array's elements as bytes. */
TEST_F(StreamTest, FileWritesTypedArrayBytes) {
  keepsGlobals = true;
  char path[] = "/tmp/kavoro_stream_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp is needed just for a unique name; the file is opened again through the File functions.
  close(fd);
  JsVar *pathVar = jsvNewFromString(path);
  JsVar *mode = jsvNewFromString("w");
  JsVar *file = jswrap_K_openFile(pathVar, mode);
  ASSERT_NE(file, nullptr);
  JsVar *bytes = jsvNewTypedArray(ARRAYBUFFERVIEW_UINT8, 3);
  JsVar *values[] = {jsvNewFromInteger(65), jsvNewFromInteger(66), jsvNewFromInteger(0)};
  for (int i = 0; i < 3; i++) jsvArrayBufferSet(bytes, (size_t)i, values[i]);
  EXPECT_EQ(jswrap_file_write(file, bytes), 3);
  jswrap_file_close(file);
  JsVar *content = jswrap_fs_readFile(pathVar);
  // The explicit length keeps the final zero byte, which would otherwise end the string after
  // "AB".
  EXPECT_EQ(text(content), std::string("AB\0", 3));
  jsvUnLockMany(3, values);
  jsvUnLock4(content, bytes, file, mode);
  jsvUnLock(pathVar);
  unlink(path);
}
