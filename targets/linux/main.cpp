/*
 * Process entry point for Linux: command-line parsing, the interactive,
 * script and evaluate modes, and the built-in test runner.
 *
 * Every mode that runs JavaScript brings the layers up as hardware, pool,
 * interpreter and tears them down in reverse; `quit()` (a built-in, so it
 * outlives reset() and load()) ends the main loop through isRunning.
 * Messages that appear before the interpreter exists (help, argument errors,
 * runner banners) go straight to standard output; everything the
 * interpreter says goes through the console device.
 */
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "jshardware.h"
#include "jsinteractive.h"
#include "jsparse.h"
#include "jsutils.h"
#include "jsvar.h"
#include "jswrap_modules.h"

/* Owned by the telnet server; this weak fallback lets the option parse in
 * builds that leave the telnet library out. */
__attribute__((weak)) bool telnetEnabled = false;

static const char TESTS_DIR[] = "tests/";
static const char DASHES_34[] = "----------------------------------";
static const char DASHES_50[] = "--------------------------------------------------";
static const int MEMORY_TEST_MIN_VARS = 20;
static const int MEMORY_TEST_MAX_VARS = 99;

static void bringUp(bool autoLoad) {
  jshInit();
  jsvInit(0);
  jsiInit(autoLoad);
}

static void tearDown(void) {
  jsiKill();
  jsvKill();
  jshKill();
}

/* The messages name the system's reason too: a path that is a directory
 * or cannot be read would otherwise run as an empty script. */
char *read_file(const char *filename) {
  struct stat info;
  if (stat(filename, &info) != 0) {
    printf("Cannot stat file! '%s' (%s)\r\n", filename, strerror(errno));
    return nullptr;
  }
  if (S_ISDIR(info.st_mode)) {
    printf("Unable to open file! '%s' (%s)\r\n", filename, strerror(EISDIR));
    return nullptr;
  }
  FILE *file = fopen(filename, "rb");
  if (!file) {
    printf("Unable to open file! '%s' (%s)\r\n", filename, strerror(errno));
    return nullptr;
  }
  size_t size = (size_t)info.st_size;
  char *buffer = (char *)malloc(size + 1);
  if (!buffer) {
    fclose(file);
    printf("Unable to open file! '%s' (%s)\r\n", filename, strerror(ENOMEM));
    return nullptr;
  }
  size_t actualRead = fread(buffer, 1, size, file);
  if (ferror(file)) {
    int reason = errno;
    fclose(file);
    free(buffer);
    printf("Unable to read file! '%s' (%s)\r\n", filename, strerror(reason));
    return nullptr;
  }
  buffer[actualRead] = 0;
  buffer[size] = 0;
  fclose(file);
  return buffer;
}

/* Any value may be thrown, undefined too, so the flag says whether one was;
 * where it was thrown follows it, as the console shows it. */
int handleErrors(void) {
  int failed = 0;
  if (jspGetExecute() & EXEC_EXCEPTION) {
    JsVar *trace = jspGetStackTrace();
    JsVar *exception = jspGetException();
    jsiConsolePrintf("Uncaught %v\n", exception);
    if (trace) jsiConsolePrintStringVar(trace);
    jsvUnLock2(trace, exception);
    jspExecuteClearBits(EXEC_EXCEPTION | EXEC_ERROR_LINE_REPORTED);
    failed = 1;
  }
  /* Stopped without an exception, as when the pool ran out: a failure too. */
  if (jspGetExecute() & EXEC_ERROR) failed = 1;
  if (jspIsInterrupted()) {
    jsiConsoleRemoveInputLine();
    jsiConsolePrintString("Execution Interrupted.\n");
    jspSetInterrupted(false);
    return 1;
  }
  return failed;
}

[[noreturn]] void die(const char *txt) {
  printf("%s", txt);
  exit(1);
}

void show_help(void) {
  static const char *const lines[] = {
      "Usage:",
      "   ./kavoro                           : JavaScript immdeiate mode (REPL)",
      "   ./kavoro script.js                 : Load and run script.js",
      "   ./kavoro -e \"print('Hello World')\" : Print 'Hello World'",
      "",
      "Options:",
      "   -h, --help              Print this help screen",
      "   -e, --eval script       Evaluate the JavaScript supplied on the command-line",
      "   --telnet                Enable internal telnet server on port 2323",
      "   --test-all              Run all tests (in 'tests' directory)",
      "   --test test.js          Run the supplied test",
      "   --test-mem-all          Run all Exhaustive Memory crash tests",
      "   --test-mem test.js      Run the supplied Exhaustive Memory crash test",
      "   --test-mem-n test.js #  Run the supplied Exhaustive Memory crash test with # vars",
  };
  for (const char *line : lines) printf("%s\n", line);
}

/* Timers and open connections keep the process alive; otherwise it ends
 * after the first pass that found nothing to do. */
static void runUntilIdle(void) {
  bool busy = true;
  while (jsiHasTimers() || busy || (jsiWaitingForInput && jsiWaitingForInput())) {
    busy = jsiLoop();
    if (!isRunning) break;
  }
}

/* One test run. maxVars > 0 shrinks the pool to that many blocks right
 * after it is created, to provoke out-of-memory paths. The interpreter may
 * write to the terminal directly, so buffered runner text is flushed before
 * it gets a chance to print. */
static bool runTestFile(const char *filename, int maxVars) {
  printf("%s\r\n", DASHES_34);
  printf("----------------------------- TEST %s \r\n", filename);
  char *text = read_file(filename);
  if (!text) exit(1);
  fflush(stdout);

  jshInit();
  jsvInit(0);
  jsvSetMaxVarsUsed(maxVars > 0 ? (unsigned int)maxVars : 0);
  jsiInit(false);

  isRunning = true;
  jsvUnLock(jspEvaluate(text, false));
  runUntilIdle();

  JsVar *result = jsvObjectGetChild(execInfo.root, "result", 0);
  bool passed = jsvGetBool(result);
  jsvUnLock(result);

  if (passed) {
    printf("----------------------------- PASS %s\r\n", filename);
  } else {
    printf("%s\r\n", DASHES_34);
    printf("----------------------------- FAIL %s <-------\r\n", filename);
    fflush(stdout);
    jsvTrace(execInfo.root, 0);
    printf("----------------------------- FAIL %s <-------\r\n", filename);
    printf("%s\r\n", DASHES_34);
  }

  printf("BEFORE: %d Memory Records Used\r\n", (int)jsvGetMemoryUsage());
  fflush(stdout);
  jsiKill();
  printf("AFTER: %d Memory Records Used\r\n", (int)jsvGetMemoryUsage());
  jsvGarbageCollect();
  int unfreed = (int)jsvGetMemoryUsage();
  printf("AFTER GC: %d Memory Records Used (should be 0!)\r\n", unfreed);
  fflush(stdout);
  jsvShowAllocated();
  jsvKill();
  jshKill();
  if (unfreed != 0) {
    puts("FAIL because of unfreed memory.\r");
    passed = false;
  }

  puts("\r");
  free(text);
  return passed;
}

bool run_test(const char *filename) {
  return runTestFile(filename, 0);
}

/* The .js entries of tests/, sorted by name so that runs are repeatable.
 * False when the directory cannot be opened. */
static bool listTestFiles(std::vector<std::string> &paths) {
  DIR *dir = opendir(TESTS_DIR);
  if (!dir) return false;
  while (struct dirent *entry = readdir(dir)) {
    size_t len = strlen(entry->d_name);
    if (len >= 4 && strcmp(entry->d_name + len - 3, ".js") == 0)
      paths.push_back(std::string(TESTS_DIR) + entry->d_name);
  }
  closedir(dir);
  std::sort(paths.begin(), paths.end());
  return true;
}

bool run_all_tests(void) {
  std::string failures;
  int count = 0;
  int passed = 0;
  std::vector<std::string> paths;
  if (!listTestFiles(paths)) {
    printf("tests/ directory not found");
    puts("No tests found in tests/test*.js!\r");
  } else {
    for (const std::string &path : paths) {
      count++;
      if (run_test(path.c_str())) {
        passed++;
      } else {
        failures += path;
        failures += "\r\n";
      }
    }
    if (count == 0) puts("No tests found in tests/test*.js!\r");
  }
  printf("%s\r\n", DASHES_50);
  printf(" %d of %d tests passed\r\n", passed, count);
  if (passed != count) printf("FAILS:\r\n%s", failures.c_str());
  printf("%s\r\n", DASHES_50);
  return passed == count;
}

bool run_memory_test(const char *fn, int vars) {
  int first = vars > 0 ? vars : MEMORY_TEST_MIN_VARS;
  int last = vars > 0 ? vars : MEMORY_TEST_MAX_VARS;
  for (int n = first; n <= last; n++) {
    printf("----------------------------------------------------- MEMORY TEST WITH %d VARS\n", n);
    runTestFile(fn, n);
  }
  return true;
}

bool run_memory_tests(int vars) {
  std::vector<std::string> paths;
  if (!listTestFiles(paths)) {
    printf("tests/ directory not found");
    return true;
  }
  for (const std::string &path : paths) run_memory_test(path.c_str(), vars);
  return true;
}

void sig_handler(int sig) {
  if (sig == SIGINT) jspSetInterrupted(true);
}

static void addSignalHook(int sig, const char *name) {
  struct sigaction action;
  memset(&action, 0, sizeof(action));
  action.sa_handler = sig_handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  if (sigaction(sig, &action, nullptr) == 0) printf("Added %s hook\n", name);
  else printf("Adding %s hook failed\n", name);
}

/* A closed standard descriptor would be handed to the next file opened
 * (a script, the flash file) and then read as console input or written
 * with console output; park /dev/null there instead. */
static void guardStandardDescriptors(void) {
  for (int fd = 0; fd <= 2; fd++) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        dup2(opened, fd);
        close(opened);
      }
    }
  }
}

/* The first evaluation of an -e or script run; its outcome is the exit
 * status and decides whether the event loop runs at all. Positions count
 * from the first line of the text. */
static int evaluateFirst(const char *code, bool autoLoad, uint16_t firstLine) {
  bringUp(autoLoad);
  JsVar *source = jsvNewStringOfLength((unsigned int)strlen(code), code);
  if (source) jsvUnLock(jspEvaluateVar(source, nullptr, firstLine));
  jsvUnLock(source);
  int err = handleErrors();
  if (err) isRunning = false;
  return err;
}

/* An exception the event loop reported, or code it stopped because the pool
 * was full, also fails the run. */
[[noreturn]] static void finishRun(int err) {
  if (!err) runUntilIdle();
  else jsiCheckErrors(); /* the error flags a failed first evaluation raised */
  if (jsiUncaughtReported || (jsErrorFlags & JSERR_MEMORY)) err = 1;
  tearDown();
  exit(err);
}

static bool isArg(const char *arg, const char *shortName, const char *longName) {
  return (shortName && strcmp(arg, shortName) == 0) || strcmp(arg, longName) == 0;
}

int main(int argc, char **argv) {
  int stackMarker = 0;
  STACK_BASE = (void *)&stackMarker;
  guardStandardDescriptors();

  int scriptCount = 0;
  const char *scriptName = nullptr;
  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    if (a[0] != '-') {
      scriptCount++;
      scriptName = a;
      continue;
    }
    bool hasNext = i + 1 < argc;
    if (isArg(a, "-h", "--help")) {
      show_help();
      exit(1);
    } else if (isArg(a, "-e", "--eval")) {
      if (!hasNext) die("Expecting an extra argument\n");
      finishRun(evaluateFirst(argv[i + 1], true, 1));
    } else if (isArg(a, nullptr, "--telnet")) {
      telnetEnabled = true;
    } else if (isArg(a, nullptr, "--test")) {
      if (!hasNext) die("Expecting an extra argument\n");
      exit(run_test(argv[i + 1]) ? 0 : 1);
    } else if (isArg(a, nullptr, "--test-all")) {
      exit(run_all_tests() ? 0 : 1);
    } else if (isArg(a, nullptr, "--test-mem-all")) {
      exit(run_memory_tests(0) ? 0 : 1);
    } else if (isArg(a, nullptr, "--test-mem")) {
      if (!hasNext) die("Expecting an extra argument\n");
      exit(run_memory_test(argv[i + 1], 0) ? 0 : 1);
    } else if (isArg(a, nullptr, "--test-mem-n")) {
      if (i + 2 >= argc) die("Expecting an extra 2 arguments\n");
      exit(run_memory_test(argv[i + 1], (int)strtol(argv[i + 2], nullptr, 10)) ? 0 : 1);
    } else {
      printf("Unknown Argument %s\n", a);
      show_help();
      exit(1);
    }
  }

  if (scriptCount == 1) {
    char *buffer = read_file(scriptName);
    if (!buffer) exit(1);
    const char *code = buffer;
    uint16_t firstLine = 1;
    if (code[0] == '#') {
      const char *lineEnd = strchr(code, '\n');
      code = lineEnd ? lineEnd + 1 : code + strlen(code);
      firstLine = 2;
    }
    jswrap_modules_setScriptPath(scriptName);
    jslSourceName = scriptName;
    int err = evaluateFirst(code, false, firstLine);
    free(buffer);
    finishRun(err);
  }
  if (scriptCount > 1) {
    puts("Unknown arguments!");
    show_help();
    exit(1);
  }

  puts("Interactive mode.");
  printf("Size of JsVar is now %d bytes\n", (int)sizeof(JsVar));
  printf("Size of JsVarRef is now %d bytes\n", (int)sizeof(JsVarRef));
  addSignalHook(SIGINT, "SIGINT");
  addSignalHook(SIGHUP, "SIGHUP");
  addSignalHook(SIGTERM, "SIGTERM");
  fflush(stdout);

  jsiConsoleInteractive = true;
  bringUp(true);
  while (isRunning) jsiLoop();
  jsiConsolePrintString("\n");
  jsiKill();
  jsvGarbageCollect();
  jsvShowAllocated();
  jsvKill();
  jshKill();
  return 0;
}
