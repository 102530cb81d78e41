// AES (FIPS-197) with 128-, 192- and 256-bit keys, in single blocks and in cipher-block chaining
// (SP 800-38A), over nettle. Enciphers the offline image's file data and deciphers the probe's
// small records.
//
// A key that could not be set is unusable: every operation with it fills its output with zeros
// (and leaves the chaining vector as it was), so plain text never passes for cipher text.
#pragma once

#include <nettle/aes.h>

#include <cstddef>
#include <cstdint>

namespace qz::maintenance {

inline constexpr size_t kAesBlockBytes = 16;

// The expanded key of one direction (enciphering or deciphering).
struct AesKey {
    int32_t rounds = 0;  // 10, 12 or 14; 0 = unusable
    union {
        aes128_ctx k128;
        aes192_ctx k192;
        aes256_ctx k256;
    } schedule{};
};

inline constexpr int32_t kAesOk = 0;
inline constexpr int32_t kAesMissingArgument = -1;
inline constexpr int32_t kAesBadKeyLength = -2;

// `bits` is 128, 192 or 256. 0; -1 when the key bytes or `out` are missing; -2 for any other
// length. On failure `out` (when given) is unusable.
int32_t AesSetEncryptKey(const uint8_t* key, int32_t bits, AesKey* out);
int32_t AesSetDecryptKey(const uint8_t* key, int32_t bits, AesKey* out);

// One 16-byte block; `out` may be `in`.
void AesEncryptBlock(const uint8_t* in, uint8_t* out, const AesKey* key);
void AesDecryptBlock(const uint8_t* in, uint8_t* out, const AesKey* key);

inline constexpr int32_t kAesCbcEncipher = 1;

// Chains `length` bytes (whole 16-byte blocks) from `in` to `out`, which is the same buffer or a
// separate one. Mode kAesCbcEncipher enciphers, any other deciphers. `vector` (16 bytes) is the
// first chaining value and receives the last, so consecutive calls continue one chain.
void AesCbcCrypt(const uint8_t* in, uint8_t* out, size_t length, const AesKey* key, uint8_t* vector,
                 int32_t mode);

}  // namespace qz::maintenance
