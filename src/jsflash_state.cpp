/*
 * The saved state and the boot code, kept as files of the flash store.
 *
 * The saved state ".varimg" is the 4-byte build hash followed by the
 * compressed image of blocks 1..N, N being the highest block in use (free
 * blocks are zero in the image, so trailing ones carry no information). A
 * loaded image is checked block by block before the interpreter may touch it.
 * A native function in an image is an id: one from the built-in tables
 * stays, one handed out at run time is trusted only in the process that
 * saved it.
 */
#include "jsflash.h"


#include <algorithm>
#include <vector>

#include "heatshrink.h"
#include "jsinteractive.h"
#include "jsnative.h"
#include "jsparse.h"
#include "jsvar.h"
#include "jswrapper.h"

static const uint32_t JSF_STREAM_BUFFER = 128;

uint32_t jsfGetBuildHash(void) { return jswBuildHash; }

static const char *const VARIMG_NAME = ".varimg";

/* Blocks 1..N hold everything in use; blocks after N are free. */
static uint32_t imgBlockCount(void) {
  uint32_t highest = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize;) {
    JsVar *v = _jsvGetAddressOf(ref);
    JsVarRef next = jsvIsFlatString(v) ? ref + 1 + (JsVarRef)jsvGetFlatStringBlocks(v) : ref + 1;
    if (jsvGetType(v) != JSV_UNUSED) highest = next - 1;
    ref = next;
  }
  return highest < jsVarsSize ? highest : jsVarsSize;
}

typedef struct {
  uint32_t address;     ///< next flash address to write
  uint32_t endAddress;  ///< end of the file's data: nothing is written past it
  uint8_t buffer[JSF_STREAM_BUFFER];
  uint32_t bufferCnt;
} JsfSaveStream;

static void jsfSaveFlushBuffer(JsfSaveStream *s) {
  uint32_t n = jsfAlignUp(s->bufferCnt);
  for (uint32_t i = s->bufferCnt; i < n; i++) s->buffer[i] = 0xFF;
  uint32_t room = s->endAddress > s->address ? jsfAlignUp(s->endAddress) - s->address : 0;
  if (n > room) n = room;
  if (n) jshFlashWrite(s->buffer, s->address, n);
  uint32_t before = s->address;
  s->address += n;
  if (s->address / FLASH_PAGE_SIZE != before / FLASH_PAGE_SIZE) jsiConsolePrintf(".");
  s->bufferCnt = 0;
}

static void jsfSaveToFlash_writecb(unsigned char byte, void *cbdata) {
  JsfSaveStream *s = (JsfSaveStream *)cbdata;
  s->buffer[s->bufferCnt++] = byte;
  if (s->bufferCnt == JSF_STREAM_BUFFER) jsfSaveFlushBuffer(s);
}

static uint32_t jsfCreateStateFile(uint32_t size) {
  return jsfCreateFile(jsfNameFromString(VARIMG_NAME), size, JSFF_COMPRESSED, true);
}


void jsfSaveToFlash(void) {
  jsiConsolePrintf("Compacting Flash...\n");
  jsfEraseFile(jsfNameFromString(VARIMG_NAME));
  jsfCompact();
  jsiConsolePrintf("Calculating Size...\n");
  uint32_t blocks = imgBlockCount();
  const uint8_t *image = (const uint8_t *)_jsvGetAddressOf(1);
  size_t imageSize = (size_t)blocks * sizeof(JsVar);
  uint32_t fileSize = heatshrink_encode(image, imageSize, 0, 0) + 4;
  uint32_t addr = jsfCreateStateFile(fileSize);
  if (!addr) {
    jsiConsolePrintf("ERROR: Too big to save to flash (%d vs %d bytes)\n", (int)fileSize,
                     (int)jsfGetFreeSpace(0, true));
    jsvSoftInit();
    jspSoftInit();
    jsiConsolePrintf("Deleting command history and trying again...\n");
    while (jsiFreeMoreMemory()) {
    }
    jspSoftKill();
    jsvSoftKill();
    blocks = imgBlockCount();
    imageSize = (size_t)blocks * sizeof(JsVar);
    fileSize = heatshrink_encode(image, imageSize, 0, 0) + 4;
    addr = jsfCreateStateFile(fileSize);
  }
  if (!addr) {
    if (jsfAnyLiveFile())
      jsiConsolePrintf("Not enough free space to save. Try require('Storage').eraseAll()\n");
    else
      jsiConsolePrintf("Code is too big to save to Flash.\n");
    return;
  }
  jsiConsolePrintf("Writing..");
  JsfSaveStream stream;
  stream.address = addr;
  stream.endAddress = addr + fileSize;
  stream.bufferCnt = 0;
  uint32_t hash = jsfGetBuildHash();
  for (int i = 0; i < 4; i++) jsfSaveToFlash_writecb((unsigned char)(hash >> (8 * i)), &stream);
  heatshrink_encode(image, imageSize, jsfSaveToFlash_writecb, &stream);
  jsfSaveFlushBuffer(&stream);
  jsiConsolePrintf("\nCompressed %d bytes to %d\n", (int)imageSize, (int)fileSize);
}

/* Decodes the compressed stream of `length` bytes at addr into out (when
 * given), never past capacity bytes. Returns the decoded length, or
 * capacity + 1 when the stream holds more than that. */
static size_t imgDecode(uint32_t addr, uint32_t length, uint8_t *out, size_t capacity) {
  heatshrink_decoder hsd;
  heatshrink_decoder_reset(&hsd);
  uint8_t in[JSF_STREAM_BUFFER];
  uint8_t chunk[JSF_STREAM_BUFFER];
  size_t total = 0;
  uint32_t read = 0;
  size_t inCount = 0, inUsed = 0;
  for (;;) {
    if (inUsed == inCount && read < length) {
      inCount = length - read < sizeof(in) ? length - read : sizeof(in);
      jshFlashRead(in, addr + read, (uint32_t)inCount);
      read += (uint32_t)inCount;
      inUsed = 0;
    }
    bool inputEnded = inUsed == inCount && read >= length;
    if (!inputEnded) {
      size_t taken = 0;
      heatshrink_decoder_sink(&hsd, in + inUsed, inCount - inUsed, &taken);
      inUsed += taken;
    }
    HSD_poll_res res;
    do {
      size_t got = 0;
      res = heatshrink_decoder_poll(&hsd, chunk, sizeof(chunk), &got);
      if (total + got > capacity) return capacity + 1;
      if (out) memcpy(out + total, chunk, got);
      total += got;
    } while (res == HSDR_POLL_MORE);
    if (res < 0) return capacity + 1;
    /* all input sunk and polled dry: nothing more can come out */
    if (inputEnded) return total;
  }
}

/* What the validation knows about the image: its block count, which blocks
 * are flat-string data, and which are already claimed as the one owner's
 * string extension or as the one successor of a name or container. */
typedef struct {
  JsVarRef count;
  std::vector<uint8_t> isFlatData;
  std::vector<uint8_t> claimed;
} ImgCheck;

/* ref is 0, or a block in use (not flat-string data) that test accepts. */
static bool imgRefIs(const ImgCheck *c, JsVarRef ref, bool (*test)(const JsVar *)) {
  if (!ref) return true;
  if (ref > c->count || c->isFlatData[ref]) return false;
  JsVar *v = _jsvGetAddressOf(ref);
  return jsvGetType(v) != JSV_UNUSED && test(v);
}

/* Each block may be claimed once: chains then cannot loop or merge. */
static bool imgClaim(ImgCheck *c, JsVarRef ref) {
  if (!ref) return true;
  if (c->claimed[ref]) return false;
  c->claimed[ref] = 1;
  return true;
}

static bool imgIsStringExt(const JsVar *v) { return jsvIsStringExt(v); }
/* A name that can sit in a child list (an ArrayBuffer element name keeps
 * data where the list links would be). */
static bool imgIsName(const JsVar *v) { return jsvIsName(v) && !jsvIsArrayBufferName(v); }
static bool imgIsContainer(const JsVar *v) { return jsvHasChildren(v); }
static bool imgIsValue(const JsVar *v) { return !jsvIsName(v) && !jsvIsStringExt(v); }
static bool imgIsBacking(const JsVar *v) { return jsvIsString(v) || jsvIsArrayBuffer(v); }

extern "C" char __executable_start[], _end[];

/* Native strings of the program image must lie inside it; other regions are
 * checked by the variable store when the string is read. */
static bool imgNativeStringOk(const JsVar *v) {
  uint32_t handle = v->varData.nativeStr.ptr;
  if (handle >> 28) return true;
  size_t imageSize = (size_t)(_end - __executable_start);
  return (size_t)(handle & 0x0FFFFFFF) + v->varData.nativeStr.len <= imageSize;
}

/* The block references of one block in use. */
static bool imgCheckLinks(ImgCheck *c, JsVar *v) {
  if (jsvIsStringExt(v) || (jsvHasCharacterData(v) && !jsvIsNativeString(v) && !jsvIsFlatString(v))) {
    JsVarRef ext = jsvGetLastChild(v);
    if (!imgRefIs(c, ext, imgIsStringExt) || !imgClaim(c, ext)) return false;
  }
  if (jsvIsName(v) && !jsvIsArrayBufferName(v)) {
    JsVarRef next = v->varData.ref.nextSibling, prev = v->varData.ref.prevSibling;
    if (jsvIsNewChild(v)) {
      if (!imgRefIs(c, next, imgIsContainer) || !imgRefIs(c, prev, imgIsContainer)) return false;
    } else if (!imgRefIs(c, next, imgIsName) || !imgRefIs(c, prev, imgIsName) || !imgClaim(c, next)) {
      return false;
    }
  }
  if (jsvIsNativeString(v) && !imgNativeStringOk(v)) return false;
  if (jsvHasSingleChild(v) && !jsvIsNameWithValue(v)) {
    if (!imgRefIs(c, jsvGetFirstChild(v), jsvIsArrayBuffer(v) ? imgIsBacking : imgIsValue)) return false;
  }
  if (jsvHasChildren(v)) {
    JsVarRef first = jsvGetFirstChild(v);
    if (!imgRefIs(c, first, imgIsName) || !imgRefIs(c, jsvGetLastChild(v), imgIsName)) return false;
    if (!imgClaim(c, first)) return false;
  }
  return true;
}

/* Sets every reference count from the links that exist, so that a damaged
 * count can neither free a block that is still linked nor keep one alive
 * forever: a name's value, a child list's names, an ArrayBuffer's backing
 * store, the two references a name not yet added holds on its parent, and
 * the root's permanent reference. False when the image has no root. */
static bool imgRecountRefs(ImgCheck *c) {
  std::vector<JsVarRefCounter> refs((size_t)c->count + 1, 0);
  JsVarRef root = 0;
  for (JsVarRef ref = 1; ref <= c->count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c->isFlatData[ref] || jsvGetType(v) == JSV_UNUSED) continue;
    if (jsvIsRoot(v) && !root) root = ref;
    if (jsvHasSingleChild(v) && !jsvIsNameWithValue(v) && jsvGetFirstChild(v)) refs[jsvGetFirstChild(v)]++;
    if (jsvIsName(v) && jsvIsNewChild(v)) refs[v->varData.ref.nextSibling] += 2;
    if (jsvHasChildren(v))
      for (JsVarRef child = jsvGetFirstChild(v); child; child = _jsvGetAddressOf(child)->varData.ref.nextSibling)
        refs[child]++;
  }
  if (root) refs[root]++;
  for (JsVarRef ref = 1; ref <= c->count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c->isFlatData[ref] || jsvGetType(v) == JSV_UNUSED || jsvIsStringExt(v)) continue;
    v->varData.ref.refs = refs[ref];
  }
  return root != 0;
}

/* Checks every block of the loaded image and clears the locks and the
 * collector and recursion marks, which must not survive a restart. */
static bool imgValidate(JsVarRef count) {
  ImgCheck c;
  c.count = count;
  c.isFlatData.assign((size_t)count + 1, 0);
  c.claimed.assign((size_t)count + 1, 0);
  for (JsVarRef ref = 1; ref <= count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    v->flags &= (JsVarFlags)(JSV_VARTYPEMASK | JSV_NATIVE);
    unsigned int type = jsvGetType(v);
    if (type > JSV_STRING_EXT_MAX) return false;
    /* the native bit marks built-in functions and function parameters only */
    if (jsvIsNative(v) && type != JSV_FUNCTION && !(type >= _JSV_STRING_START && type <= _JSV_STRING_END)) return false;
    if (!jsvIsFlatString(v)) continue;
    if (v->varData.integer < 0) return false;
    size_t blocks = jsvGetFlatStringBlocks(v);
    if (blocks > (size_t)(count - ref)) return false;
    for (size_t i = 1; i <= blocks; i++) c.isFlatData[ref + i] = 1;
    ref += (JsVarRef)blocks;
  }
  for (JsVarRef ref = 1; ref <= count; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (c.isFlatData[ref] || jsvGetType(v) == JSV_UNUSED) continue;
    if (!imgCheckLinks(&c, v)) return false;
  }
  return imgRecountRefs(&c);
}

/* Stands in for a built-in whose id was handed out at run time by another
 * process: such ids are numbered in the order first seen, so they may name
 * another function here. */
static void jsfStaleNative(void) {
  jsExceptionHere(JSET_ERROR, "Native function is not available after a restart");
}

static uint32_t jsfProcessSession(void) {
  static uint32_t session;
  while (!session) session = jshGetRandomNumber();
  return session;
}

void jsfMarkSession(void) {
  jsvObjectSetChildAndUnLock(execInfo.hiddenRoot, JSF_SESSION_NAME, jsvNewFromInteger((JsVarInt)jsfProcessSession()));
}

/* Whether a generated function is ever made into a value with this
 * argument specification: one of its table entries' argument specifications, or 0
 * for an identity that no table lists. Anything else would call it through
 * the wrong C++ type. */
static bool jsfNativeSpecIsKnown(uint32_t id, uint16_t argTypes) {
  static std::vector<std::vector<uint16_t>> argSpecs;
  if (argSpecs.empty()) {
    argSpecs.resize((size_t)jswNativeFunctionCount + 1);
    for (int t = 0; t < JSW_TABLE_COUNT; t++)
      for (int i = 0; i < jswSymbolTables[t].symbolCount; i++) {
        const JswSymPtr *sym = &jswSymbolTables[t].symbols[i];
        uint32_t symId = jsnGetIdFromFunction(sym->functionPtr);
        if (symId && symId <= jswNativeFunctionCount) argSpecs[symId].push_back(sym->functionSpec);
      }
  }
  const std::vector<uint16_t> &known = argSpecs[id];
  if (known.empty()) return argTypes == 0;
  return std::find(known.begin(), known.end(), argTypes) != known.end();
}

void jsfReplaceStaleNatives(void) {
  JsVar *saved = jsvObjectGetChild(execInfo.hiddenRoot, JSF_SESSION_NAME, 0);
  bool sameProcess = saved && (uint32_t)jsvGetInteger(saved) == jsfProcessSession();
  jsvUnLock(saved);
  uint32_t staleId = 0;
  for (JsVarRef ref = 1; ref <= jsVarsSize; ref++) {
    JsVar *v = _jsvGetAddressOf(ref);
    if (jsvIsFlatString(v)) {
      ref += (JsVarRef)jsvGetFlatStringBlocks(v);
      continue;
    }
    if (!jsvIsNativeFunction(v)) continue;
    uint32_t id = v->varData.native.ptr;
    if (id && id <= jswNativeFunctionCount && jsfNativeSpecIsKnown(id, v->varData.native.argTypes)) continue;
    if (id > jswNativeFunctionCount && sameProcess && jsnGetFunctionFromId(id)) continue;
    if (!staleId) staleId = jsnGetIdFromFunction(jsfStaleNative);
    v->varData.native.ptr = staleId;
    v->varData.native.argTypes = JSWAT_VOID;
  }
}

static void imgClearPool(void) { memset(_jsvGetAddressOf(1), 0, (size_t)jsVarsSize * sizeof(JsVar)); }

bool jsfLoadStateFromFlash(void) {
  JsfFileHeader header;
  uint32_t addr = jsfFindFile(jsfNameFromString(VARIMG_NAME), &header);
  if (!addr) return false;
  uint32_t size = jsfGetFileSize(&header);
  uint8_t hashBytes[4] = {0, 0, 0, 0};
  if (size >= 4) jshFlashRead(hashBytes, addr, 4);
  uint32_t hash = (uint32_t)hashBytes[0] | (uint32_t)hashBytes[1] << 8 | (uint32_t)hashBytes[2] << 16 |
                  (uint32_t)hashBytes[3] << 24;
  if (size < 4 || hash != jsfGetBuildHash()) {
    jsiConsolePrintf("Not loading saved code from different Kavoro firmware.\n");
    return false;
  }
  jsiConsolePrintf("Loading %d bytes from flash...\n", (int)size);
  size_t maxBytes = (size_t)JSVAR_POOL_MAX_BLOCKS * sizeof(JsVar);
  size_t imageSize = imgDecode(addr + 4, size - 4, 0, maxBytes);
  JsVarRef blocks = (JsVarRef)(imageSize / sizeof(JsVar));
  bool ok = imageSize <= maxBytes && imageSize && imageSize % sizeof(JsVar) == 0;
  if (ok && blocks > jsVarsSize) {
    jsvSetMemoryTotal(blocks);
    jsVarFirstEmpty = 0;
    ok = blocks <= jsVarsSize;
  }
  if (ok) {
    imgClearPool();
    size_t capacity = (size_t)jsVarsSize * sizeof(JsVar);
    ok = imgDecode(addr + 4, size - 4, (uint8_t *)_jsvGetAddressOf(1), capacity) == imageSize &&
         imgValidate(blocks);
  }
  if (!ok) {
    imgClearPool();
    jsiConsolePrintf("Saved state in flash is damaged, starting without it.\n");
  }
  return ok;
}

/* ============================================================= boot code */

static const char *const BOOT_CODE_NAME = ".bootcde";
static const char *const BOOT_RESET_NAME = ".bootrst";

void jsfSaveBootCodeToFlash(JsVar *code, bool runAfterReset) {
  jsfEraseFile(jsfNameFromString(BOOT_CODE_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_RESET_NAME));
  if (jsvIsUndefined(code) || jsvGetLength(code) == 0) return;
  jsfWriteFile(jsfNameFromString(runAfterReset ? BOOT_RESET_NAME : BOOT_CODE_NAME), code, JSFF_NONE, 0, 0);
}

JsVar *jsfGetBootCodeFromFlash(bool isReset) {
  JsVar *code = jsfReadFile(jsfNameFromString(BOOT_RESET_NAME));
  if (code || isReset) return code;
  return jsfReadFile(jsfNameFromString(BOOT_CODE_NAME));
}

static void jsfRunCode(JsVar *code) {
  jsvUnLock(jspEvaluateVar(code, 0, 0));
}

/* Whether any live file has one of the names, in one walk. */
static bool jsfAnyFileNamed(const char *const *names, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (jsfFindFile(jsfNameFromString(names[i]), 0)) return true;
  return false;
}

bool jsfLoadBootCodeFromFlash(bool isReset) {
  static const char *const stages[] = {".boot0", ".boot1", ".boot2", ".boot3"};
  /* Most starts find no boot file at all; one walk tells, before any of the
   * lookups (which must each look again, as boot code may write files). */
  static const char *const bootFiles[] = {".boot0", ".boot1", ".boot2", ".boot3", BOOT_RESET_NAME, BOOT_CODE_NAME};
  if (!jsfAnyFileNamed(bootFiles, sizeof(bootFiles) / sizeof(bootFiles[0]))) return false;
  for (const char *stage : stages) {
    JsVar *code = jsfReadFile(jsfNameFromString(stage));
    if (code) jsfRunCode(code);
    jsvUnLock(code);
  }
  JsVar *code = jsfGetBootCodeFromFlash(isReset);
  if (!code) return false;
  jsfRunCode(code);
  jsvUnLock(code);
  return true;
}

bool jsfFlashContainsCode(void) {
  return jsfFindFile(jsfNameFromString(VARIMG_NAME), 0) || jsfFindFile(jsfNameFromString(BOOT_CODE_NAME), 0) ||
         jsfFindFile(jsfNameFromString(BOOT_RESET_NAME), 0);
}

void jsfRemoveCodeFromFlash(void) {
  jsiConsolePrintf("Erasing saved code.");
  jsfEraseFile(jsfNameFromString(VARIMG_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_CODE_NAME));
  jsfEraseFile(jsfNameFromString(BOOT_RESET_NAME));
  jsiConsolePrintf("\nDone!\n");
}
