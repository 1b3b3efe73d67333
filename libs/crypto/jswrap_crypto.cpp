/*
 * The `crypto` library: SHA-1 and SHA-2 digests, PBKDF2 and AES over
 * mbed TLS. Inputs are strings, arrays or ArrayBuffer views; every result is
 * a new ArrayBuffer.
 *
 * Inputs and results are limited to what an ArrayBuffer can describe
 * (65535 bytes): a longer one is refused before anything is computed, so a
 * length is never wrapped. AES works on 16-byte aligned copies, since the
 * pool's data has no alignment of its own. Library errors and bad options
 * are reported on the console and give undefined; unknown hashers, modes
 * and inputs too large to hold raise exceptions.
 */
#include "jswrap_crypto.h"

#include <stdlib.h>
#include <string.h>

#include <memory>

#include "jsflash.h"
#include "jsutils.h"
#include "jsvar.h"
#include "jsvariterator.h"
#include "jswrapper.h"

#include <mbedtls/aes.h>
#include <mbedtls/md.h>
#include <mbedtls/pkcs5.h>
#include <mbedtls/sha1.h>
#include <mbedtls/sha256.h>
#include <mbedtls/sha512.h>
#include <mbedtls/version.h>

/* mbed TLS 3 dropped the _ret suffix of the one-shot digests. */
#if MBEDTLS_VERSION_MAJOR >= 3
#define cryptoSha1 mbedtls_sha1
#define cryptoSha256 mbedtls_sha256
#define cryptoSha512 mbedtls_sha512
#else
#define cryptoSha1 mbedtls_sha1_ret
#define cryptoSha256 mbedtls_sha256_ret
#define cryptoSha512 mbedtls_sha512_ret
#endif

static constexpr size_t CRYPTO_MAX_BYTES = 65535;
/* The code whose text is "Feature unavailable", for the modes not offered. */
static constexpr int CRYPTO_ERR_FEATURE_UNAVAILABLE = -0x5080;

static constexpr struct {
  int codes[4];
  const char *text;
} CRYPTO_ERROR_TEXTS[] = {
    {{-0x7F00, -0x5180, -0x3F80, -0x2880}, "Not enough memory"},
    {{-0x6D00}, "Public key type mismatch"},
    {{-0x5100}, "Bad input data"},
    {{-0x5080}, "Feature unavailable"},
    {{-0x3D00, -0x2180}, "Invalid format"},
    {{-0x22}, "Invalid input length"},
};

const char *jswrap_crypto_error_to_str(int err) {
  if (!err) return nullptr;
  for (const auto &entry : CRYPTO_ERROR_TEXTS)
    for (int code : entry.codes)
      if (code == err) return entry.text;
  return nullptr;
}

JsVar *jswrap_crypto_error_to_jsvar(int err) {
  const char *text = jswrap_crypto_error_to_str(err);
  if (text) return jsvNewFromString(text);
  return jsvVarPrintf("-0x%x", (unsigned)-err);
}

void jswrap_crypto_error(int err) {
  const char *text = jswrap_crypto_error_to_str(err);
  if (text) jsError("%s", text);
  else jsError("Unknown error: -0x%x", (unsigned)-err);
}

//@jsw library crypto

//@jsw getter crypto AES - -> jsvar : jswFindBuiltInFunction(0, "AES")

//@jsw object AES

/* A new ArrayBuffer of length bytes in one block, or null after reporting. */
static JsVar *cryptoNewResult(size_t length, uint8_t **out) {
  char *ptr = nullptr;
  JsVar *result = length <= CRYPTO_MAX_BYTES ? jsvNewArrayBufferWithPtr((unsigned)length, &ptr) : nullptr;
  if (!result || !ptr) {
    jsvUnLock(result);
    jsError("Not enough memory for result");
    return nullptr;
  }
  *out = (uint8_t *)ptr;
  return result;
}

/* Calls use with the bytes of data, unless there are more than a result
 * may hold (raises) or they cannot be read. */
template <typename Use> static bool cryptoWithBytes(JsVar *data, const char *what, Use use) {
  size_t count = 0;
  if (!jsvGetDataPointer(data, &count)) {
    int n = jsvIterateCallbackCount(data);
    count = n > 0 ? (size_t)n : 0;
  }
  if (count > CRYPTO_MAX_BYTES) {
    jsExceptionHere(JSET_ERROR, "%s is too long (%d bytes, at most %d)", what, (int)count, (int)CRYPTO_MAX_BYTES);
    return false;
  }
  return jsfWithDataBytes(data, use);
}

static JsVar *cryptoDigest(JsVar *message, int bits) {
  JsVar *result = nullptr;
  cryptoWithBytes(message, "Message", [&](const uint8_t *bytes, size_t length) {
    size_t size = bits == 1 ? 20 : (size_t)bits / 8;
    uint8_t *out;
    if (!(result = cryptoNewResult(size, &out))) return;
    int err;
    if (bits == 1) err = cryptoSha1(bytes, length, out);
    else if (bits <= 256) err = cryptoSha256(bytes, length, out, bits == 224);
    else err = cryptoSha512(bytes, length, out, bits == 384);
    if (err) {
      jswrap_crypto_error(err);
      jsvUnLock(result);
      result = nullptr;
    }
  });
  return result;
}

//@jsw static crypto SHA1 jsvar -> jsvar : jswrap_crypto_SHAx(a1, 1)
//@jsw static crypto SHA224 jsvar -> jsvar : jswrap_crypto_SHAx(a1, 224)
//@jsw static crypto SHA256 jsvar -> jsvar : jswrap_crypto_SHAx(a1, 256)
//@jsw static crypto SHA384 jsvar -> jsvar : jswrap_crypto_SHAx(a1, 384)
//@jsw static crypto SHA512 jsvar -> jsvar : jswrap_crypto_SHAx(a1, 512)
JsVar *jswrap_crypto_SHAx(JsVar *message, int bits) {
  return cryptoDigest(message, bits);
}

static constexpr struct {
  const char *name;
  mbedtls_md_type_t type;
} CRYPTO_HASHERS[] = {
    {"SHA1", MBEDTLS_MD_SHA1},     {"SHA224", MBEDTLS_MD_SHA224}, {"SHA256", MBEDTLS_MD_SHA256},
    {"SHA384", MBEDTLS_MD_SHA384}, {"SHA512", MBEDTLS_MD_SHA512},
};

/* The digest type named by hasher (undefined: SHA1), or MBEDTLS_MD_NONE
 * after raising "Unknown Hasher". */
static mbedtls_md_type_t jswrap_crypto_getHasher(JsVar *hasher) {
  if (!hasher) return MBEDTLS_MD_SHA1;
  for (const auto &h : CRYPTO_HASHERS)
    if (jsvIsStringEqual(hasher, h.name)) return h.type;
  jsExceptionHere(JSET_ERROR, "Unknown Hasher %q", hasher);
  return MBEDTLS_MD_NONE;
}

//@jsw static crypto PBKDF2 jsvar,jsvar,jsvar -> jsvar
JsVar *jswrap_crypto_PBKDF2(JsVar *passphrase, JsVar *salt, JsVar *options) {
  int keySize = 4, iterations = 1;
  mbedtls_md_type_t hasher = MBEDTLS_MD_SHA1;
  if (jsvIsObject(options)) {
    keySize = jsvGetIntegerAndUnLock(jsvObjectGetChild(options, "keySize", 0));
    iterations = jsvGetIntegerAndUnLock(jsvObjectGetChild(options, "iterations", 0));
    JsVar *name = jsvObjectGetChild(options, "hasher", 0);
    hasher = jswrap_crypto_getHasher(name);
    jsvUnLock(name);
    if (hasher == MBEDTLS_MD_NONE) return nullptr;
  } else if (options) {
    jsError("Options should be an object or undefined, got %t", options);
  }
  if (keySize <= 0) keySize = 4;
  if (iterations <= 0) iterations = 1;
  if ((size_t)keySize * 4 > CRYPTO_MAX_BYTES) {
    jsExceptionHere(JSET_ERROR, "keySize is too large (%d words, at most %d)", keySize, (int)(CRYPTO_MAX_BYTES / 4));
    return nullptr;
  }
  JsVar *result = nullptr;
  cryptoWithBytes(passphrase, "Passphrase", [&](const uint8_t *pass, size_t passLength) {
    /* The passphrase's bytes may live in a copy that the salt's would replace. */
    std::unique_ptr<uint8_t[]> passCopy(new uint8_t[passLength + 1]);
    memcpy(passCopy.get(), pass, passLength);
    cryptoWithBytes(salt, "Salt", [&](const uint8_t *saltBytes, size_t saltLength) {
      uint8_t *out;
      if (!(result = cryptoNewResult((size_t)keySize * 4, &out))) return;
      mbedtls_md_context_t ctx;
      mbedtls_md_init(&ctx);
      int err = mbedtls_md_setup(&ctx, mbedtls_md_info_from_type(hasher), 1);
      if (!err)
        err = mbedtls_pkcs5_pbkdf2_hmac(&ctx, passCopy.get(), passLength, saltBytes, saltLength,
                                        (unsigned)iterations, (uint32_t)keySize * 4, out);
      mbedtls_md_free(&ctx);
      if (err) {
        jswrap_crypto_error(err);
        jsvUnLock(result);
        result = nullptr;
      }
    });
  });
  return result;
}

typedef enum { CM_NONE = 0, CM_CBC = 1, CM_CFB = 2, CM_CTR = 3, CM_OFB = 4, CM_ECB = 5 } CryptoMode;

static CryptoMode jswrap_crypto_getMode(JsVar *mode) {
  static constexpr const char *NAMES[] = {"CBC", "CFB", "CTR", "OFB", "ECB"};
  if (!mode) return CM_CBC;
  for (int i = 0; i < 5; i++)
    if (jsvIsStringEqual(mode, NAMES[i])) return (CryptoMode)(i + 1);
  jsExceptionHere(JSET_ERROR, "Unknown Crypto mode %q", mode);
  return CM_NONE;
}

struct CryptoAlignedFree {
  void operator()(uint8_t *p) const { free(p); }
};
typedef std::unique_ptr<uint8_t, CryptoAlignedFree> CryptoBuffer;

/* A zeroed 16-byte aligned buffer of at least length bytes (one block for none). */
static CryptoBuffer cryptoAligned(size_t length) {
  size_t size = (length + 15) & ~(size_t)15;
  uint8_t *p = (uint8_t *)aligned_alloc(16, size ? size : 16);
  if (p) memset(p, 0, size ? size : 16);
  return CryptoBuffer(p);
}

static int cryptoRunAes(mbedtls_aes_context *aes, bool encrypt, CryptoMode mode, uint8_t iv[16], const uint8_t *in,
                        uint8_t *out, size_t length) {
  int op = encrypt ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT;
  switch (mode) {
  case CM_CBC:
    return mbedtls_aes_crypt_cbc(aes, op, length, iv, in, out);
  case CM_CFB:
    return mbedtls_aes_crypt_cfb8(aes, op, length, iv, in, out);
  case CM_CTR: {
    size_t offset = 0;
    uint8_t stream[16];
    return mbedtls_aes_crypt_ctr(aes, length, &offset, iv, stream, in, out);
  }
  case CM_ECB:
    for (size_t i = 0; i + 16 <= length; i += 16) {
      int err = mbedtls_aes_crypt_ecb(aes, op, in + i, out + i);
      if (err) return err;
    }
    return 0;
  default: /* OFB is not offered */
    return CRYPTO_ERR_FEATURE_UNAVAILABLE;
  }
}

static JsVar *jswrap_crypto_AEScrypt(JsVar *message, JsVar *key, JsVar *options, bool encrypt) {
  uint8_t iv[16] = {0};
  CryptoMode mode = CM_CBC;
  if (jsvIsObject(options)) {
    JsVar *ivVar = jsvObjectGetChild(options, "iv", 0);
    if (ivVar) jsvIterateCallbackToBytes(ivVar, iv, sizeof(iv));
    jsvUnLock(ivVar);
    JsVar *modeVar = jsvObjectGetChild(options, "mode", 0);
    mode = jswrap_crypto_getMode(modeVar);
    jsvUnLock(modeVar);
    if (mode == CM_NONE) return nullptr;
  } else if (options) {
    jsError("'options' must be undefined, or an Object");
    return nullptr;
  }
  uint8_t keyBytes[32];
  size_t keyLength = 0;
  bool keyTooLong = false;
  if (!cryptoWithBytes(key, "Key", [&](const uint8_t *bytes, size_t length) {
        keyTooLong = length > sizeof(keyBytes);
        keyLength = keyTooLong ? 0 : length;
        memcpy(keyBytes, bytes, keyLength);
      }))
    return nullptr;
  JsVar *result = nullptr;
  cryptoWithBytes(message, "Message", [&](const uint8_t *bytes, size_t length) {
    CryptoBuffer in = cryptoAligned(length), out = cryptoAligned(length);
    if (!in || !out) {
      jsError("Not enough memory for result");
      return;
    }
    memcpy(in.get(), bytes, length);
    mbedtls_aes_context aes;
    mbedtls_aes_init(&aes);
    unsigned keyBits = keyTooLong ? 0 : (unsigned)keyLength * 8;
    /* CFB and CTR run the block cipher forwards in both directions. */
    bool keyForEncryption = encrypt || mode == CM_CFB || mode == CM_CTR;
    int err = keyForEncryption ? mbedtls_aes_setkey_enc(&aes, keyBytes, keyBits)
                               : mbedtls_aes_setkey_dec(&aes, keyBytes, keyBits);
    if (!err) err = cryptoRunAes(&aes, encrypt, mode, iv, in.get(), out.get(), length);
    mbedtls_aes_free(&aes);
    if (err) {
      jswrap_crypto_error(err);
      return;
    }
    uint8_t *dest;
    if ((result = cryptoNewResult(length, &dest))) memcpy(dest, out.get(), length);
  });
  return result;
}

//@jsw static AES encrypt jsvar,jsvar,jsvar -> jsvar
JsVar *jswrap_crypto_AES_encrypt(JsVar *message, JsVar *key, JsVar *options) {
  return jswrap_crypto_AEScrypt(message, key, options, true);
}

//@jsw static AES decrypt jsvar,jsvar,jsvar -> jsvar
JsVar *jswrap_crypto_AES_decrypt(JsVar *message, JsVar *key, JsVar *options) {
  return jswrap_crypto_AEScrypt(message, key, options, false);
}
