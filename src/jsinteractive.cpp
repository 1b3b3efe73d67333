/*
 * The interactive console: console output, the line editor with its
 * escape-sequence parser, multi-line input, history, tab completion, the
 * password lock, and the interpreter's start-up and tear-down.
 *
 * Invariants: inputLine is always a string while the interpreter runs;
 * inputLineIterator is only valid (var set) while it sits at the end of
 * inputLine and inputLineLength is -1 whenever the length is not known.
 * The typed text of a locked console is never echoed, and a line that set
 * the password never enters the history.
 */
#include "jsinteractive.h"
#include "jsinteractive_state.h"

#include <stdio.h>

#include "jslex.h"
#include "jsparse.h"
#include "jspin.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrap_json.h"
#include "jswrap_object.h"
#include "jstimer.h"
#include "jswrapper.h"

#ifdef KAVORO_HAVE_MBEDTLS
#include <mbedtls/sha256.h>
#include <mbedtls/version.h>
#endif

// Runs the console of a script interpreter. Bytes from console events reach jsiHandleChar, which
// passes them to the password reader while locked, and otherwise to a state machine that turns
// control codes and escape sequences into edits of inputLine. A finished line is evaluated and
// kept in the history. The text, its append iterator and its cached length must change together,
// so replacements go through setInputLine. inputLineRemoved records that the prompt is off the
// screen, and jsiLoop draws it again. Initialisation must come before the loop, and the line is
// released before jspKill.
typedef enum : uint8_t {
  IS_NONE,
  IS_HAD_R,
  IS_HAD_27,
  IS_HAD_27_79,
  IS_HAD_27_91,
  IS_HAD_27_91_NUMBER,
} InputState;

JsiStatus jsiStatus;
bool isRunning = true;
bool jsiConsoleInteractive;
Pin pinBusyIndicator = PIN_UNDEFINED;
Pin pinSleepIndicator = PIN_UNDEFINED;
// Checked by jsiExecuteLine after a line has run, to keep that line out of the history, and then
// cleared.
bool jsiPasswordWasSet;

static IOEventFlags consoleDevice = EV_USBSERIAL;
static JsVar *inputLine;
// Character index into inputLine, from 0 to its length, with newlines counted. Replacing the line
// does not adjust it, so each caller of setInputLine has to.
static size_t inputCursorPos;
static JsvStringIterator inputLineIterator;
static int inputLineLength = -1;
static bool inputLineRemoved;
static InputState inputState;
static uint16_t inputStateNumber;
// Set by the escape sequence ESC [ number d and handed to the evaluator with the next executed
// line, after which it returns to 0.
static uint16_t jsiLineNumberOffset;
// True while the input line may be a history entry itself rather than a private copy, so an edit
// has to check before changing it.
static bool hasUsedHistory;

#define JSI_TAB_COLUMN 20
#define JSI_MAX_NAME 63

/* ---------------------------------------------------------------- output */

IOEventFlags jsiGetConsoleDevice() {
  return consoleDevice;
}

bool jsiIsConsoleDeviceForced() {
  return (jsiStatus & JSIS_CONSOLE_FORCED) != 0;
}

IOEventFlags jsiGetPreferredConsoleDevice() {
  return EV_USBSERIAL;
}

bool jsiEcho() {
  return (jsiStatus & JSIS_ECHO_OFF_MASK) == 0;
}

bool jsiPasswordProtected() {
  return (jsiStatus & JSIS_PASSWORD_PROTECTED) != 0;
}

bool jsiHasInputLine() {
  return inputLine && !jsvIsEmptyString(inputLine);
}

// Edits change the text in any case, but draw only when this holds: echo on, prompt on screen and
// console unlocked.
static bool jsiShowInputLine() {
  return jsiEcho() && !inputLineRemoved && !jsiPasswordProtected();
}

void jsiConsolePrintChar(char data) {
  jshTransmit(consoleDevice, (unsigned char)data);
}

void jsiConsolePrintString(const char *str) {
  for (; *str; str++) {
    // A newline goes out as carriage return plus newline, so that the next row starts at the left
    // edge.
    if (*str == '\n') jsiConsolePrintChar('\r');
    jsiConsolePrintChar(*str);
  }
}

static void consolePrintCallback(const char *str, void *userData) {
  NOT_USED(userData);
  jsiConsolePrintString(str);
}

void jsiConsolePrintf(const char *fmt, ...) {
  va_list argp;
  va_start(argp, fmt);
  vcbprintf(consolePrintCallback, nullptr, fmt, argp);
  va_end(argp);
}

void jsiConsolePrintStringVarWithNewLineChar(JsVar *v, size_t fromCharacter, char newLineCh) {
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, fromCharacter);
  while (jsvStringIteratorHasChar(&it)) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\n') jsiConsolePrintChar('\r');
    jsiConsolePrintChar(ch);
    if (ch == '\n' && newLineCh) jsiConsolePrintChar(newLineCh);
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
}

void jsiConsolePrintStringVar(JsVar *v) {
  jsiConsolePrintStringVarWithNewLineChar(v, 0, 0);
}

// Prints the rest of one row, stopping before a newline. With andBackup a space wipes the
// character left over from a longer row, and the cursor returns to where it began: for "cd" that
// is "cd", a space and three backspaces.
void jsiConsolePrintStringVarUntilEOL(JsVar *v, size_t fromCharacter, size_t maxChars, bool andBackup) {
  size_t chars = 0;
  JsvStringIterator it;
  jsvStringIteratorNew(&it, v, fromCharacter);
  while (jsvStringIteratorHasChar(&it) && chars < maxChars) {
    char ch = jsvStringIteratorGetChar(&it);
    if (ch == '\n') break;
    jsiConsolePrintChar(ch);
    chars++;
    jsvStringIteratorNext(&it);
  }
  jsvStringIteratorFree(&it);
  if (andBackup) {
    jsiConsolePrintChar(' ');
    for (size_t i = 0; i <= chars; i++) jsiConsolePrintChar(0x08);
  }
}

void jsiMoveCursor(size_t oldX, size_t oldY, size_t newX, size_t newY) {
  for (; oldX < newX; oldX++) jsiConsolePrintString("\x1b[C");
  for (; oldX > newX; oldX--) jsiConsolePrintString("\x1b[D");
  for (; oldY < newY; oldY++) jsiConsolePrintString("\x1b[B");
  for (; oldY > newY; oldY--) jsiConsolePrintString("\x1b[A");
}

// Turns two text positions into rows and columns and sends only the difference, so the cursor must
// really be at fromCharacter and v must be the text now on screen.
void jsiMoveCursorChar(JsVar *v, size_t fromCharacter, size_t toCharacter) {
  if (fromCharacter == toCharacter) return;
  size_t oldX, oldY, newX, newY;
  jsvGetLineAndCol(v, fromCharacter, &oldY, &oldX);
  jsvGetLineAndCol(v, toCharacter, &newY, &newX);
  jsiMoveCursor(oldX, oldY, newX, newY);
}

void jsiConsoleEraseAfterCursor() {
  jsiConsolePrintString("\x1b[J");
}

// Takes the prompt and line off the screen so that other output can be printed; text and cursor
// position are kept for jsiConsoleReturnInputLine. A second call does nothing.
void jsiConsoleRemoveInputLine() {
  if (inputLineRemoved) return;
  inputLineRemoved = true;
  if (jsiEcho() && inputLine) {
    // The line may span several rows, so the cursor first climbs to the row of character 0;
    // erasing from there clears all of them.
    jsiMoveCursorChar(inputLine, inputCursorPos, 0);
    jsiConsolePrintChar('\r');
    jsiConsoleEraseAfterCursor();
    if (jsiStatus & JSIS_IN_DEBUGGER) jsiConsolePrintString("\x08\x08\x08\x08\x08");
  }
}

static size_t inputLineLengthNow() {
  // Counting walks the string, so the result is cached until the line is replaced.
  if (inputLineLength < 0) inputLineLength = (int)jsvGetStringLength(inputLine);
  return (size_t)inputLineLength;
}

/* The prompt, then the line with continuation prompts, cursor put back.
 * A locked console shows only its prompt: the typed text stays hidden. */
static void printPromptAndLine() {
  if (jsiStatus & JSIS_IN_DEBUGGER) jsiConsolePrintString("debug");
  if (jsiPasswordProtected()) {
    jsiConsolePrintString("password>");
    return;
  }
  jsiConsolePrintChar('>');
  jsiConsolePrintStringVarWithNewLineChar(inputLine, 0, ':');
  // Printing leaves the terminal cursor behind the last character, so the move starts from the
  // full length.
  jsiMoveCursorChar(inputLine, inputLineLengthNow(), inputCursorPos);
}

void jsiConsoleReturnInputLine() {
  if (!inputLineRemoved) return;
  inputLineRemoved = false;
  if (jsiEcho()) printPromptAndLine();
}

/* Drops the append iterator and the cached length after any replacement. */
static void jsiInputLineCursorMoved() {
  // The iterator points into the old string; kept across a replacement, it would append to text
  // that is no longer the input line.
  if (inputLineIterator.var) {
    jsvStringIteratorFree(&inputLineIterator);
    inputLineIterator.var = nullptr;
  }
  inputLineLength = -1;
}

// Takes over the caller's lock on newLine and drops the lock on the old line. Null is accepted and
// is what jsiConsoleSoftKill passes. Neither the cursor position nor the screen is touched.
static void setInputLine(JsVar *newLine) {
  jsiInputLineCursorMoved();
  jsvUnLock(inputLine);
  inputLine = newLine;
}

void jsiClearInputLine(bool updateConsole) {
  if (!jsiHasInputLine()) return;
  // Has to come before the replacement, since finding the first row on screen needs the old text
  // and cursor.
  if (updateConsole) jsiConsoleRemoveInputLine();
  setInputLine(jsvNewFromEmptyString());
  inputCursorPos = 0;
}

// Each device owns bits in one mask, so the indicator pin goes off only when the last busy device
// has finished.
void jsiSetBusy(JsiBusyDevice device, bool isBusy) {
  static int busy;
  if (isBusy) busy |= device;
  else busy &= ~device;
  if (pinBusyIndicator != PIN_UNDEFINED) jshPinOutput(pinBusyIndicator, busy != 0);
}

void jsiSetConsoleDevice(IOEventFlags device, bool force) {
  if (force) jsiStatusSet(JSIS_CONSOLE_FORCED);
  else jsiStatusClear(JSIS_CONSOLE_FORCED);
  if (device == consoleDevice) return;
  // Output collected while the console was in limbo moves to the new device, and transmission
  // there is started. No switch message is printed in this case.
  if (consoleDevice == EV_LIMBO) {
    jshTransmitMove(EV_LIMBO, device);
    jshUSARTKick(device);
    consoleDevice = device;
    return;
  }
  if (!jsiEcho()) {
    consoleDevice = device;
    return;
  }
  // The old device is told where the console went and the new one where it came from. The input
  // line stays marked as removed, so the prompt can be redrawn on the new device.
  jsiConsoleRemoveInputLine();
  jsiConsolePrintf("-> %s\n", jshGetDeviceString(device));
  IOEventFlags oldDevice = consoleDevice;
  consoleDevice = device;
  jsiConsolePrintf("<- %s\n", jshGetDeviceString(oldDevice));
}

void (*jsiRunningInputPoll)(void) = 0;
bool (*jsiWaitingForInput)(void) = 0;

bool jsiCtrlC() {
  // A locked console sets no interrupt bit, so Ctrl-C cannot stop running code from there; true
  // tells the caller that it was refused.
  if (jsiPasswordProtected()) return true;
  jspExecuteSetBits(EXEC_CTRL_C);
  return false;
}

/* -------------------------------------------------------------- history */

static JsVar *jsiGetHistory(bool create) {
  // The debugger keeps a separate list, so its commands do not mix with the script lines.
  const char *name = (jsiStatus & JSIS_IN_DEBUGGER) ? "dbghist" : "history";
  return jsvObjectGetChild(execInfo.hiddenRoot, name, create ? (JsVarFlags)JSV_ARRAY : 0);
}

void jsiHistoryAddLine(JsVar *newLine) {
  if (!newLine || jsvGetStringLength(newLine) == 0) return;
  JsVar *history = jsiGetHistory(true);
  if (!history) return;
  JsVar *alreadyInHistory = jsvGetIndexOf(history, newLine, false);
  // A repeated line moves to the end instead of appearing twice: adding a to a, b, c leaves b, c,
  // a.
  if (alreadyInHistory) {
    jsvRemoveChild(history, alreadyInHistory);
    jsvUnLock(alreadyInHistory);
  }
  jsvArrayPush(history, newLine);
  jsvUnLock(history);
}

// Finds the entry before or after the current line. If the line is not in the history, previous
// gives the newest entry and next gives null. Null also comes back at either end. The caller must
// unlock the result.
static JsVar *jsiGetHistoryLine(bool previous) {
  JsVar *history = jsiGetHistory(false);
  if (!history) return nullptr;
  JsVar *result = nullptr;
  JsVar *idx = jsvGetIndexOf(history, inputLine, true);
  if (idx) {
    JsvObjectIterator it;
    jsvObjectIteratorNew(&it, history);
    JsVar *before = nullptr;
    while (jsvObjectIteratorHasValue(&it)) {
      JsVar *key = jsvObjectIteratorGetKey(&it);
      bool isIt = key == idx;
      jsvUnLock(key);
      if (isIt) {
        if (previous) {
          // before trails one step behind the iterator and holds the key of the preceding entry;
          // it is null when the match is the oldest one.
          result = before ? jsvSkipName(before) : nullptr;
        } else {
          jsvObjectIteratorNext(&it);
          if (jsvObjectIteratorHasValue(&it)) result = jsvObjectIteratorGetValue(&it);
        }
        break;
      }
      jsvUnLock(before);
      before = jsvObjectIteratorGetKey(&it);
      jsvObjectIteratorNext(&it);
    }
    jsvUnLock(before);
    jsvObjectIteratorFree(&it);
    jsvUnLock(idx);
  } else if (previous) {
    result = jsvSkipNameAndUnLock(jsvGetArrayItem(history, jsvGetArrayLength(history) - 1));
  }
  jsvUnLock(history);
  return result;
}

static bool jsiIsInHistory(JsVar *line) {
  JsVar *history = jsiGetHistory(false);
  if (!history) return false;
  JsVar *idx = jsvGetIndexOf(history, line, true);
  jsvUnLock2(idx, history);
  // idx is already unlocked here, so it may be compared with null but no longer used as a
  // variable.
  return idx != nullptr;
}

static void showReplacedLine(JsVar *newLine) {
  if (jsiShowInputLine()) {
    jsiMoveCursorChar(inputLine, inputCursorPos, 0);
    jsiConsoleEraseAfterCursor();
    jsiConsolePrintStringVarWithNewLineChar(newLine, 0, ':');
  }
}

void jsiReplaceInputLine(JsVar *newLine) {
  // Drawing comes first because it needs the old line and cursor to find where the old text starts
  // on screen.
  showReplacedLine(newLine);
  // The line now shares the variable passed in, which for history is the stored entry;
  // jsiIsAboutToEditInputLine makes the copy before an edit.
  setInputLine(jsvLockAgain(newLine));
  inputCursorPos = jsvGetStringLength(inputLine);
}

static void jsiChangeToHistory(bool previous) {
  JsVar *nextHistory = jsiGetHistoryLine(previous);
  if (nextHistory) {
    jsiReplaceInputLine(nextHistory);
    hasUsedHistory = true;
    jsvUnLock(nextHistory);
  } else if (!previous) {
    JsVar *empty = jsvNewFromEmptyString();
    if (empty) jsiReplaceInputLine(empty);
    jsvUnLock(empty);
    hasUsedHistory = false;
  }
}

// Gives memory back by dropping the whole debugger history and the oldest entry of the normal one.
// The result covers only that entry, so true means another call may free more, and false that the
// history is empty or absent.
bool jsiFreeMoreMemory() {
  if (!execInfo.hiddenRoot) return false;
  jsvObjectRemoveChild(execInfo.hiddenRoot, "dbghist");
  JsVar *history = jsvObjectGetChild(execInfo.hiddenRoot, "history", 0);
  JsVar *item = history ? jsvArrayPopFirst(history) : nullptr;
  bool freed = item != nullptr;
  jsvUnLock2(item, history);
  return freed;
}

/* -------------------------------------------------------------- editing */

static void jsiIsAboutToEditInputLine() {
  // Without this copy, typing after recalling a line would rewrite the history entry in place,
  // because appending changes the string itself.
  if (hasUsedHistory) {
    hasUsedHistory = false;
    if (jsiIsInHistory(inputLine)) {
      JsVar *copy = jsvCopy(inputLine, false);
      if (copy) setInputLine(copy);
    }
  }
  inputLineLengthNow();
}

static void jsiAppendToInputLine(const char *str) {
  // The iterator stays at the end between calls, so typing a long line does not walk it from the
  // start for each character.
  if (!inputLineIterator.var) {
    jsvStringIteratorNew(&inputLineIterator, inputLine, 0);
    jsvStringIteratorGotoEnd(&inputLineIterator);
  }
  for (; *str; str++) {
    jsvStringIteratorAppend(&inputLineIterator, *str);
    // An unknown length stays at -1; counting up from there would make it look valid.
    if (inputLineLength >= 0) inputLineLength++;
  }
}

void jsiAppendStringToInputLine(const char *str) {
  jsiIsAboutToEditInputLine();
  size_t strSize = strlen(str);
  // Inside the line the text is rebuilt from three parts: "cd" typed at position 2 of "abef" joins
  // "ab", "cd" and "ef" and leaves the cursor at 4. At the end it is appended in place.
  if (inputCursorPos < inputLineLengthNow()) {
    JsVar *v = jsvNewFromStringVar(inputLine, 0, inputCursorPos);
    // If the new string cannot be allocated, the old line and cursor stay in use.
    if (!v) return;
    jsvAppendString(v, str);
    jsvAppendStringVar(v, inputLine, inputCursorPos, JSVAPPENDSTRINGVAR_MAXLENGTH);
    setInputLine(v);
    if (jsiShowInputLine()) {
      jsiConsolePrintString(str);
      jsiConsolePrintStringVarUntilEOL(inputLine, inputCursorPos + strSize, 0xFFFFFFFF, true);
    }
  } else {
    jsiAppendToInputLine(str);
    if (jsiShowInputLine()) jsiConsolePrintString(str);
  }
  inputCursorPos += strSize;
}

static void jsiHandleDelete(bool isBackspace) {
  size_t len = inputLineLengthNow();
  if (isBackspace && inputCursorPos == 0) return;
  if (!isBackspace && inputCursorPos >= len) return;
  jsiIsAboutToEditInputLine();
  // Index of the character to remove. In "abc" with the cursor at 2, backspace takes index 1 (b)
  // and delete takes index 2 (c).
  size_t p = isBackspace ? inputCursorPos - 1 : inputCursorPos;
  bool deletedNewLine = jsvGetCharInString(inputLine, p) == '\n';
  // Removing a newline joins two rows, so everything below must be redrawn. The cursor moves up
  // now, while inputLine still has the newline from which its row is worked out.
  if (deletedNewLine && jsiShowInputLine()) {
    jsiConsoleEraseAfterCursor();
    if (isBackspace) {
      jsiConsolePrintString("\x08 ");
      jsiMoveCursorChar(inputLine, inputCursorPos, inputCursorPos - 1);
    }
  }
  JsVar *v = jsvNewFromStringVar(inputLine, 0, p);
  if (!v) return;
  jsvAppendStringVar(v, inputLine, p + 1, JSVAPPENDSTRINGVAR_MAXLENGTH);
  setInputLine(v);
  if (isBackspace) inputCursorPos--;
  if (!jsiShowInputLine()) return;
  // After a join all following text is printed again with its prompts; otherwise only the rest of
  // the current row has shifted.
  if (deletedNewLine) {
    jsiConsolePrintStringVarWithNewLineChar(inputLine, inputCursorPos, ':');
    jsiMoveCursorChar(inputLine, inputLineLengthNow(), inputCursorPos);
  } else {
    if (isBackspace) jsiConsolePrintChar(0x08);
    jsiConsolePrintStringVarUntilEOL(inputLine, inputCursorPos, 0xFFFFFFFF, true);
  }
}

static void jsiHandleHome() {
  // Stops behind the previous newline, so in multi-line input it reaches the start of the current
  // row, not of the whole text.
  while (inputCursorPos > 0 && jsvGetCharInString(inputLine, inputCursorPos - 1) != '\n') {
    if (jsiShowInputLine()) jsiConsolePrintChar(0x08);
    inputCursorPos--;
  }
}

static void jsiHandleEnd() {
  size_t len = inputLineLengthNow();
  while (inputCursorPos < len) {
    char ch = jsvGetCharInString(inputLine, inputCursorPos);
    if (ch == '\n') break;
    if (jsiShowInputLine()) jsiConsolePrintChar(ch);
    inputCursorPos++;
  }
}

static void jsiHandlePageUpDown(bool isDown) {
  size_t target = isDown ? inputLineLengthNow() : 0;
  jsiMoveCursorChar(inputLine, inputCursorPos, target);
  inputCursorPos = target;
}

static void jsiHandleMoveUpDown(int direction) {
  size_t line, col;
  jsvGetLineAndCol(inputLine, inputCursorPos, &line, &col);
  size_t lines = jsvGetLinesInString(inputLine);
  // Rows count from 1, and the signed type lets row 1 minus 1 reach 0 before it is limited to 1
  // again.
  long target = (long)line + direction;
  if (target < 1) target = 1;
  if ((size_t)target > lines) target = (long)lines;
  size_t newPos = jsvGetIndexFromLineAndCol(inputLine, (size_t)target, col);
  if (jsiShowInputLine()) jsiMoveCursorChar(inputLine, inputCursorPos, newPos);
  inputCursorPos = newPos;
}

static void jsiHandleLeft() {
  if (inputCursorPos == 0 || jsvGetCharInString(inputLine, inputCursorPos - 1) == '\n') return;
  inputCursorPos--;
  if (jsiShowInputLine()) jsiConsolePrintString("\x1b[D");
}

static void jsiHandleRight() {
  if (inputCursorPos >= inputLineLengthNow() || jsvGetCharInString(inputLine, inputCursorPos) == '\n') return;
  inputCursorPos++;
  if (jsiShowInputLine()) jsiConsolePrintString("\x1b[C");
}

static void jsiHandleUpDown(bool up) {
  bool atEnd = inputCursorPos >= inputLineLengthNow();
  // History is used only when the cursor is at the end of an empty line or of one found in the
  // history. Otherwise the keys move between rows, so a line being typed is not thrown away.
  if ((jsvIsEmptyString(inputLine) || jsiIsInHistory(inputLine)) && atEnd) jsiChangeToHistory(up);
  else jsiHandleMoveUpDown(up ? -1 : 1);
}

// Decides whether Enter runs the line: above 0 means more input is needed, 0 means it can run, and
// -1 marks a closing bracket without an opening one. "f({" gives 2 and "a)" gives -1. Bracket
// kinds are not matched against each other.
int jsiCountBracketsInInput() {
  int brackets = 0;
  JsLex newLex;
  // The lexer is reached through a shared pointer, so the previous one is put back at the end for
  // whoever was using it.
  JsLex *oldLex = jslSetLex(&newLex);
  jslInit(inputLine);
  while (lex->tk != LEX_EOF) {
    int tk = lex->tk;
    if (tk == LEX_UNFINISHED_STR) {
      // Another row cannot complete a plain string, so 0 lets the line run even if brackets are
      // open, and the parser can report the error.
      brackets = 0;
      break;
    }
    if (tk == LEX_UNFINISHED_TEMPLATE_LITERAL || tk == LEX_UNFINISHED_COMMENT) {
      // Templates and comments may span rows; any positive value would do to ask for more input.
      brackets = 1000;
      break;
    }
    if (tk == '(' || tk == '[' || tk == '{') brackets++;
    if (tk == ')' || tk == ']' || tk == '}') {
      if (brackets == 0) {
        brackets = -1;
        break;
      }
      brackets--;
    }
    jslGetNextToken();
  }
  jslKill();
  jslSetLex(oldLex);
  return brackets;
}

/* ------------------------------------------------------ tab completion */

typedef struct {
  JsVar *partial;
  size_t partialLen;
  JsVar *possible;
  int matches;
  size_t lineLength;
} TabCompletionData;

// First pass over the names: counts those longer than the typed part that begin with it, and
// shrinks possible to the beginning they all share. With "con" typed, "console" and "constructor"
// leave "cons".
static void jsiTabComplete_findCommon(void *cbdata, JsVar *key, bool mayRepeat) {
  NOT_USED(mayRepeat);
  TabCompletionData *data = (TabCompletionData *)cbdata;
  if (!jsvIsString(key) || jsvGetStringLength(key) <= data->partialLen) return;
  if (jsvCompareString(data->partial, key, 0, 0, true) != 0) return;
  data->matches++;
  if (data->possible) {
    JsVar *common = jsvGetCommonCharacters(data->possible, key);
    jsvUnLock(data->possible);
    data->possible = common;
  } else {
    data->possible = jsvLockAgain(key);
  }
}

// Second pass, with the same filter as the first, printing the matches in two columns.
static void jsiTabComplete_printCommon(void *cbdata, JsVar *key, bool mayRepeat) {
  NOT_USED(mayRepeat);
  TabCompletionData *data = (TabCompletionData *)cbdata;
  if (!jsvIsString(key) || jsvGetStringLength(key) <= data->partialLen) return;
  if (jsvCompareString(data->partial, key, 0, 0, true) != 0) return;
  jsiConsolePrintStringVar(key);
  size_t len = jsvGetStringLength(key);
  // Capping at 19 keeps at least one space behind a long name: 5 characters get 15 spaces, 30
  // characters get one.
  if (len >= JSI_TAB_COLUMN) len = JSI_TAB_COLUMN - 1;
  if (data->lineLength == 0) {
    for (size_t i = len; i < JSI_TAB_COLUMN; i++) jsiConsolePrintChar(' ');
    // Serves as a flag: zero means the next name goes in the left column, nonzero that a row is
    // open and still needs its newline.
    data->lineLength = JSI_TAB_COLUMN;
  } else {
    jsiConsolePrintString("\n");
    data->lineLength = 0;
  }
}

static void jsiTabComplete() {
  if (!jsvIsString(inputLine)) return;
  JsVar *object = nullptr;
  JsVar *partial = nullptr;
  size_t partialStart = 0;
  JsLex newLex;
  JsLex *oldLex = jslSetLex(&newLex);
  jslInit(inputLine);
  // Reads tokens up to the cursor, remembering the identifier being typed and the name before a
  // dot. Other tokens discard both, so in "x=con" only "con" is left.
  while (lex->tk != LEX_EOF && jslGetTokenStartIndex() <= inputCursorPos) {
    if (lex->tk == '.') {
      jsvUnLock(object);
      object = partial;
      partial = nullptr;
    } else if (lex->tk == LEX_ID) {
      jsvUnLock(partial);
      partial = jslGetTokenValueAsVar();
      partialStart = jslGetTokenStartIndex();
    } else {
      jsvUnLock2(object, partial);
      object = partial = nullptr;
    }
    jslGetNextToken();
  }
  jslKill();
  jslSetLex(oldLex);

  if (!object && !partial) return;
  if (partial) {
    // Only the part left of the cursor counts: with the cursor at 4 in "console", the partial name
    // is "cons". A larger len means the cursor has moved past the name, and nothing is completed.
    size_t len = inputCursorPos - partialStart;
    if (len > jsvGetStringLength(partial)) {
      jsvUnLock2(object, partial);
      return;
    }
    JsVar *cut = jsvNewFromStringVar(partial, 0, len);
    jsvUnLock(partial);
    partial = cut;
  } else {
    // Right after a dot nothing is typed yet, and the empty partial name lets all non-empty
    // property names match.
    partial = jsvNewFromEmptyString();
  }
  if (!partial) {
    jsvUnLock(object);
    return;
  }
  JsVar *target;
  if (object) {
    char name[JSI_MAX_NAME + 1];
    jsvGetString(object, name, sizeof(name));
    jsvUnLock(object);
    target = jsvSkipNameAndUnLock(jspGetNamedVariable(name));
    if (!target) {
      jsvUnLock(partial);
      return;
    }
  } else {
    target = jsvLockAgain(execInfo.root);
  }

  TabCompletionData data;
  data.partial = partial;
  data.partialLen = jsvGetStringLength(partial);
  data.possible = nullptr;
  data.matches = 0;
  data.lineLength = 0;
  jswrap_object_keys_or_property_names_cb(target, true, true, jsiTabComplete_findCommon, &data);
  if (data.matches > 1) {
    jsiMoveCursorChar(inputLine, inputCursorPos, inputLineLengthNow());
    // The list is printed below the line, leaving the old prompt behind. Without this flag
    // jsiConsoleReturnInputLine would return at once and draw no new one.
    inputLineRemoved = true;
    jsiConsolePrintString("\n\n");
    jswrap_object_keys_or_property_names_cb(target, true, true, jsiTabComplete_printCommon, &data);
    if (data.lineLength) jsiConsolePrintString("\n");
    jsiConsolePrintString("\n");
    jsiConsoleReturnInputLine();
  }
  if (data.possible) {
    char buf[JSI_MAX_NAME + 1];
    jsvGetString(data.possible, buf, sizeof(buf));
    // Inserts what the matches share beyond the typed part: "con" with "console" adds "sole". If
    // they share nothing more, the line stays unchanged.
    if (data.partialLen < strlen(buf)) jsiAppendStringToInputLine(buf + data.partialLen);
    jsvUnLock(data.possible);
  }
  jsvUnLock2(target, partial);
}

/* ------------------------------------------------------------ execution */

static void jsiExecuteLine(JsVar *lineToExecute) {
  JsVar *v = jspEvaluateVar(lineToExecute, nullptr, jsiLineNumberOffset);
  bool notEmpty = jsvGetStringLength(lineToExecute) > 0;
  // The history is updated after evaluation, because only running the line can show that it set a
  // password.
  if (notEmpty && !jsiPasswordWasSet) jsiHistoryAddLine(lineToExecute);
  jsiPasswordWasSet = false;
  jsiLineNumberOffset = 0;
  if (jsiEcho() && !jspHasError() && notEmpty) {
    jsiConsolePrintChar('=');
    jsfPrintJSON(v, JSON_FLAGS_CONSOLE_RESULT);
    jsiConsolePrintString("\n");
  }
  jsvUnLock(v);
}

// Enter does one of three things: splits the line when text follows the cursor, adds a row when
// execute is false or brackets are open, or runs the line.
static void jsiHandleNewLine(bool execute) {
  size_t len = inputLineLengthNow();
  bool textAfterCursor = false;
  for (size_t i = inputCursorPos; i < len && !textAfterCursor; i++)
    textAfterCursor = !isWhitespace(jsvGetCharInString(inputLine, i));
  if (textAfterCursor) {
    jsiIsAboutToEditInputLine();
    if (jsiShowInputLine()) jsiConsoleEraseAfterCursor();
    JsVar *v = jsvNewFromStringVar(inputLine, 0, inputCursorPos);
    if (!v) return;
    jsvAppendCharacter(v, '\n');
    jsvAppendStringVar(v, inputLine, inputCursorPos, JSVAPPENDSTRINGVAR_MAXLENGTH);
    setInputLine(v);
    if (jsiShowInputLine()) {
      jsiConsolePrintStringVarWithNewLineChar(inputLine, inputCursorPos, ':');
      // The new newline sits at the old cursor position, so the cursor belongs one character
      // further on, at the start of the new row.
      jsiMoveCursorChar(inputLine, inputLineLengthNow(), inputCursorPos + 1);
    }
    inputCursorPos++;
    return;
  }
  if (!execute || jsiCountBracketsInInput() > 0) {
    if (jsiShowInputLine()) jsiConsolePrintString("\n:");
    jsiIsAboutToEditInputLine();
    jsiAppendToInputLine("\n");
    inputCursorPos++;
    return;
  }
  if (jsiShowInputLine()) jsiConsolePrintString("\n");
  // Marks the prompt as gone so that jsiLoop prints a fresh one after the result. A line sent with
  // echo off for itself leaves the mark alone.
  if (!(jsiStatus & JSIS_ECHO_OFF_FOR_LINE)) inputLineRemoved = true;
  JsVar *lineToExecute = jsvStringTrimRight(inputLine);
  // The text is already held in lineToExecute, and the input line is emptied before the code runs,
  // so anything that redraws the console meanwhile finds no stale text.
  if (jsiHasInputLine()) {
    setInputLine(jsvNewFromEmptyString());
    inputCursorPos = 0;
  }
  hasUsedHistory = false;
  if (lineToExecute && (jsiStatus & JSIS_IN_DEBUGGER)) {
    jsiHistoryAddLine(lineToExecute);
    jsiDebuggerLine(lineToExecute);
  } else if (lineToExecute) {
    jsiExecuteLine(lineToExecute);
  }
  jsvUnLock(lineToExecute);
  jsiCheckErrors();
  jsiStatusClear(JSIS_ECHO_OFF_FOR_LINE);
}

/* -------------------------------------------------------------- password */

#define JSI_PASSWORD_SALT_LENGTH 16
// Length of a SHA-256 result. The stored value is the salt followed by the digest, 16 + 32 = 48
// bytes.
#define JSI_PASSWORD_DIGEST_LENGTH 32

static void passwordHash(const unsigned char *salt, JsVar *password, unsigned char *digest) {
  char text[JSI_MAX_PASSWORD_LENGTH * 4 + 1];
  size_t len = jsvGetString(password, text, sizeof(text));
#ifdef KAVORO_HAVE_MBEDTLS
  mbedtls_sha256_context ctx;
  mbedtls_sha256_init(&ctx);
#if MBEDTLS_VERSION_MAJOR >= 3
  // Version 3 of Mbed TLS dropped the _ret suffix that version 2 uses for the calls returning a
  // status. The argument 0 selects SHA-256 rather than SHA-224.
  mbedtls_sha256_starts(&ctx, 0);
  mbedtls_sha256_update(&ctx, salt, JSI_PASSWORD_SALT_LENGTH);
  mbedtls_sha256_update(&ctx, (const unsigned char *)text, len);
  mbedtls_sha256_finish(&ctx, digest);
#else
  mbedtls_sha256_starts_ret(&ctx, 0);
  mbedtls_sha256_update_ret(&ctx, salt, JSI_PASSWORD_SALT_LENGTH);
  mbedtls_sha256_update_ret(&ctx, (const unsigned char *)text, len);
  mbedtls_sha256_finish_ret(&ctx, digest);
#endif
  mbedtls_sha256_free(&ctx);
#else
#error "the console password needs mbed TLS"
#endif
  memset(text, 0, sizeof(text));
}

// Builds the string that passwordMatches expects under "pwd": a new random salt, then the digest
// of salt and password. The same password therefore normally gives a different string each time.
JsVar *jsiPasswordDigest(JsVar *password) {
  unsigned char stored[JSI_PASSWORD_SALT_LENGTH + JSI_PASSWORD_DIGEST_LENGTH];
  for (int i = 0; i < JSI_PASSWORD_SALT_LENGTH; i += 4) {
    unsigned int r = jshGetRandomNumber();
    memcpy(stored + i, &r, 4);
  }
  passwordHash(stored, password, stored + JSI_PASSWORD_SALT_LENGTH);
  return jsvNewStringOfLength(sizeof(stored), (const char *)stored);
}

/* Compares the digest of the typed text with the stored one without an
 * early exit, so the time taken says nothing about how much matched. */
static bool passwordMatches(JsVar *typed) {
  JsVar *pwd = jsvObjectGetChild(execInfo.hiddenRoot, "pwd", 0);
  /* One spare byte: the store may terminate what it copies. */
  unsigned char stored[JSI_PASSWORD_SALT_LENGTH + JSI_PASSWORD_DIGEST_LENGTH + 1];
  // A missing value or one that is not exactly 48 characters long matches no password, so the
  // console stays locked.
  bool wellFormed = jsvIsString(pwd) && jsvGetStringLength(pwd) == sizeof(stored) - 1;
  if (wellFormed) jsvGetStringChars(pwd, 0, (char *)stored, sizeof(stored) - 1);
  jsvUnLock(pwd);
  if (!wellFormed || jsvGetStringLength(typed) > JSI_MAX_PASSWORD_LENGTH) return false;
  unsigned char digest[JSI_PASSWORD_DIGEST_LENGTH];
  passwordHash(stored, typed, digest);
  unsigned char diff = 0;
  // Bits once set in diff stay set, so it ends at 0 only if all 32 bytes are equal.
  for (int i = 0; i < JSI_PASSWORD_DIGEST_LENGTH; i++) diff |= digest[i] ^ stored[JSI_PASSWORD_SALT_LENGTH + i];
  return diff == 0;
}

// Collects the typed password without echo or editing keys; a backspace is stored like any other
// character. Enter checks the text and empties the line whether or not it matched.
static void jsiHandlePasswordChar(char ch) {
  if (ch == '\r' || ch == '\n') {
    if (passwordMatches(inputLine)) jsiStatusClear(JSIS_PASSWORD_PROTECTED);
    setInputLine(jsvNewFromEmptyString());
    inputCursorPos = 0;
    if (jsiPasswordProtected()) {
      jsiConsolePrintString("\n  Invalid password\npassword>");
      return;
    }
    jsiConsolePrintString("\n  Logged in.\n");
    inputLineRemoved = false;
    if (jsiEcho()) printPromptAndLine();
    return;
  }
  // Characters beyond the limit are dropped, which keeps the text within what passwordHash has
  // room for.
  if (inputLineLengthNow() < JSI_MAX_PASSWORD_LENGTH) {
    char str[2] = {ch, 0};
    // A zero byte would end the C string before anything was appended, so it takes the other
    // branch.
    if (ch) jsiAppendToInputLine(str);
    else {
      JsVar *v = jsvNewStringOfLength(1, nullptr);
      if (v) {
        jsvAppendStringVar(inputLine, v, 0, 1);
        inputLineLength = -1;
      }
      jsvUnLock(v);
    }
  }
}

/* ------------------------------------------------------- the key handler */

static void jsiHandleEscapeNumber(char ch) {
  if (isNumeric(ch)) {
    // Digits add up from the left: for ESC [ 2 3 ~ jsiHandleChar stores 2, and this step makes it
    // 2 * 10 + 3 = 23.
    inputStateNumber = (uint16_t)(inputStateNumber * 10 + (ch - '0'));
    return;
  }
  // The first character that is not a digit ends the sequence, known or not, and is never added to
  // the line.
  inputState = IS_NONE;
  if (ch == 'd') {
    jsiLineNumberOffset = inputStateNumber;
  } else if (ch == 'H') {
    if (inputStateNumber == 2) jsiClearInputLine(true);
  } else if (ch == '~') {
    switch (inputStateNumber) {
    case 1: jsiHandleHome(); break;
    case 3: jsiHandleDelete(false); break;
    case 4: jsiHandleEnd(); break;
    case 5: jsiHandlePageUpDown(false); break;
    case 6: jsiHandlePageUpDown(true); break;
    default: break;
    }
  }
}

// Handles one byte. The lock is tested first so that no editing key works before login. Most of
// the rest depends on inputState, which remembers how much of an escape sequence has arrived
// between calls.
void jsiHandleChar(char ch) {
  if (jsiPasswordProtected()) {
    jsiHandlePasswordChar(ch);
    return;
  }
  unsigned char uch = (unsigned char)ch;
  if (uch == 0) {
    inputState = IS_NONE;
    return;
  }
  if (uch == 1) {
    jsiHandleHome();
    return;
  }
  if (uch == 4) {
    jsiHandleDelete(false);
    return;
  }
  if (uch == 5) {
    jsiHandleEnd();
    return;
  }
  if (uch == 21 || uch == 23) {
    jsiClearInputLine(true);
    return;
  }
  // Tested before the sequence states, so an escape byte in the middle of an unfinished sequence
  // starts a new one.
  if (uch == 27) {
    inputState = IS_HAD_27;
    return;
  }
  if (inputState == IS_HAD_27) {
    inputState = IS_NONE;
    if (ch == 'O') inputState = IS_HAD_27_79;
    else if (ch == '[') inputState = IS_HAD_27_91;
    else if (ch == '\n') jsiHandleNewLine(false);
    return;
  }
  if (inputState == IS_HAD_27_79) {
    // Has to be reset before the switch: the keypad cases call jsiHandleChar again, and the
    // character must be read there as plain input.
    inputState = IS_NONE;
    switch (ch) {
    case 'F': jsiHandleEnd(); break;
    case 'H': jsiHandleHome(); break;
    case 'M': jsiHandleChar('\r'); break;
    case 'j': jsiHandleChar('*'); break;
    case 'k': jsiHandleChar('+'); break;
    case 'm': jsiHandleChar('-'); break;
    case 'o': jsiHandleChar('/'); break;
    default: break;
    }
    return;
  }
  if (inputState == IS_HAD_27_91) {
    inputState = IS_NONE;
    if (isNumeric(ch)) {
      inputStateNumber = (uint16_t)(ch - '0');
      inputState = IS_HAD_27_91_NUMBER;
      return;
    }
    switch (ch) {
    case 'A': jsiHandleUpDown(true); break;
    case 'B': jsiHandleUpDown(false); break;
    case 'C': jsiHandleRight(); break;
    case 'D': jsiHandleLeft(); break;
    case 'F': jsiHandleEnd(); break;
    case 'H': jsiHandleHome(); break;
    default: break;
    }
    return;
  }
  if (inputState == IS_HAD_27_91_NUMBER) {
    jsiHandleEscapeNumber(ch);
    return;
  }
  if (uch == 16) {
    // Counts only at the start of a line; once text has been typed the byte is ignored.
    if (!jsiHasInputLine()) jsiStatusSet(JSIS_ECHO_OFF_FOR_LINE);
    inputState = IS_NONE;
    return;
  }
  inputState = IS_NONE;
  if (uch == 8 || uch == 127) {
    jsiHandleDelete(true);
  } else if (ch == '\r' || ch == '\n') {
    if (ch == '\r') inputState = IS_HAD_R;
    jsiHandleNewLine(true);
  } else if (uch == 9) {
    // With echo off the sender is probably a program, for which a completion list would be noise,
    // so a tab becomes four spaces.
    if (jsiEcho()) jsiTabComplete();
    else jsiAppendStringToInputLine("    ");
  } else if (uch >= 32) {
    char str[2] = {ch, 0};
    jsiAppendStringToInputLine(str);
  }
}

void jsiHandleIOEventForConsole(IOEvent *event) {
  jsiSetBusy(BUSY_INTERACTIVE, true);
  int count = IOEVENTFLAGS_GETCHARS(event->flags);
  for (int i = 0; i < count; i++) jsiHandleChar(event->data.chars[i]);
  jsiSetBusy(BUSY_INTERACTIVE, false);
}

// Handles an interrupt that is still pending when the loop gets here. With text on the line it
// only clears the line; on an empty line the first press warns and a second within 5 seconds ends
// the process.
void jsiHandleCtrlCPending() {
  if (!(jspGetExecute() & EXEC_CTRL_C_MASK)) return;
  jspExecuteClearBits(EXEC_CTRL_C_MASK);
  if (!jsiHasInputLine()) {
    if (jsiTimeSinceCtrlC < (uint32_t)jshGetTimeFromMilliseconds(5000)) {
      // Sends queued output before exit ends the process, so the last text is not lost.
      jshConsoleFlush();
      exit(0);
    }
    jsiConsoleRemoveInputLine();
    jsiConsolePrintf("Press Ctrl-C again to exit\n");
    jsiTimeSinceCtrlC = 0;
  } else {
    jsiClearInputLine(true);
  }
}

/* ------------------------------------------------------------ lifecycle */

static const char BANNER[] =
    "  _  __\n"
    " | |/ /__ ___ _____ _ _ ___\n"
    " | ' </ _` \\ V / _ \\ '_/ _ \\\n"
    " |_|\\_\\__,_|\\_/\\___/_| \\___/\n"
    "\n"
    " 2d00\n";

void jsiConsoleSoftInit() {
  setInputLine(jsvNewFromEmptyString());
  inputCursorPos = 0;
  // Nothing has been drawn yet, so this makes jsiLoop print the first prompt.
  inputLineRemoved = true;
  inputState = IS_NONE;
  jsiLineNumberOffset = 0;
  hasUsedHistory = false;
}

void jsiConsoleSoftKill() {
  inputCursorPos = 0;
  setInputLine(nullptr);
}

// Full start: resets all status flags and the console device. jsiSemiInit on its own clears only
// the flags in JSIS_SOFTINIT_MASK and keeps the device.
void jsiInit(bool autoLoad) {
  jsiStatus = JSIS_COMPLETELY_RESET;
  consoleDevice = EV_USBSERIAL;
  jsiSemiInit(autoLoad);
  jsiSetBusy(BUSY_INTERACTIVE, false);
}

void jsiSemiInit(bool autoLoad) {
  jspInit();
  jsiStatusClear(JSIS_SOFTINIT_MASK);
  pinBusyIndicator = PIN_UNDEFINED;
  bool loadedState = jsiStateLoadAtStartup(autoLoad);
  JsVar *pwd = jsvObjectGetChild(execInfo.hiddenRoot, "pwd", 0);
  // The lock follows from the stored password, so it is set again after the flags were cleared and
  // the state loaded, and before jsiSoftInit runs startup code.
  if (pwd) jsiStatusSet(JSIS_PASSWORD_PROTECTED);
  jsvUnLock(pwd);
  jsiSoftInit(!autoLoad);
  if (jsiEcho()) {
    if (jsiConsoleInteractive) {
      if (!loadedState) jsiConsolePrintString(BANNER);
      jsiConsolePrintString("\n");
    }
    // Leaves the prompt to jsiLoop, so it appears below the banner and any startup output.
    inputLineRemoved = true;
  }
}

void jsiSoftInit(bool hasBeenReset) {
  jsiConsoleSoftInit();
  pinBusyIndicator = PIN_UNDEFINED;
  pinSleepIndicator = PIN_UNDEFINED;
  jsiEventsSoftInit();
  jsiStateRestoreFlags();
  jswInit();
  jsiRearmWatches();
  // Comes last, so startup code finds the console, events, restored flags, libraries and watches
  // already set up.
  jsiStateRunStartupCode(hasBeenReset);
}

// Undoes jsiSoftInit but leaves the interpreter itself running; jsiKill goes on to jspKill. The
// input line is an interpreter variable, so it has to be released before that.
void jsiSoftKill() {
  jstReset();
  jsiConsoleSoftKill();
  jswKill();
  jsiEventsSoftKill();
  jsiStateSoftKill();
  jsiStatusClear(JSIS_COMPLETELY_RESET);
}

void jsiKill() {
  jsiSoftKill();
  jspKill();
}

// One pass of the main loop. Errors and a pending Ctrl-C are dealt with before the prompt is
// redrawn, so their messages land above it, and the flush then sends everything out together.
bool jsiLoop() {
  jshIdle();
  jsiIdle();
  jsiCheckErrors();
  jsiHandleCtrlCPending();
  if (inputLineRemoved && jsiEcho() && jsiConsoleInteractive) jsiConsoleReturnInputLine();
  jshConsoleFlush();
  return loopsIdling == 0;
}
