/*
 * Enciphers and deciphers with AES, block by block or in CBC mode, behind one key type for three
 * key lengths. SetKey expands the key for one direction and records its round count, by which
 * CryptBlock later picks the matching schedule; AesCbcCrypt chains CryptBlock calls. The direction
 * is not part of that choice, so callers must pair each key with the operation it was set for.
 */
#include "gui/maintenance/aes_cipher.h"

#include <array>
#include <cstring>

namespace qz::maintenance {

namespace {

using Block = std::array<uint8_t, kAesBlockBytes>;

bool Usable(const AesKey* key) {
    return key != nullptr && (key->rounds == 10 || key->rounds == 12 || key->rounds == 14);
}

// Relies on a default AesKey having a round count that Usable rejects.
void MakeUnusable(AesKey* key) {
    if (key != nullptr) {
        *key = AesKey{};
    }
}

enum class Direction { kEncipher, kDecipher };

int32_t SetKey(const uint8_t* key, int32_t bits, AesKey* out, Direction direction) {
    if (key == nullptr || out == nullptr) {
        // A failed call also wipes `out`, so a key left there by an earlier call cannot stay in
        // use unnoticed.
        MakeUnusable(out);
        return kAesMissingArgument;
    }
    const bool encipher = direction == Direction::kEncipher;
    // Built aside and copied to `out` only once the length is accepted.
    AesKey made;
    switch (bits) {
        case 128:
            encipher ? aes128_set_encrypt_key(&made.schedule.k128, key)
                     : aes128_set_decrypt_key(&made.schedule.k128, key);
            made.rounds = 10;
            break;
        case 192:
            encipher ? aes192_set_encrypt_key(&made.schedule.k192, key)
                     : aes192_set_decrypt_key(&made.schedule.k192, key);
            made.rounds = 12;
            break;
        case 256:
            encipher ? aes256_set_encrypt_key(&made.schedule.k256, key)
                     : aes256_set_decrypt_key(&made.schedule.k256, key);
            made.rounds = 14;
            break;
        default:
            MakeUnusable(out);
            return kAesBadKeyLength;
    }
    *out = made;
    return kAesOk;
}

// One block through the key's schedule. With an unusable key the output is zeros.
void CryptBlock(const uint8_t* in, uint8_t* out, const AesKey* key, Direction direction) {
    if (!Usable(key)) {
        std::memset(out, 0, kAesBlockBytes);
        return;
    }
    const bool encipher = direction == Direction::kEncipher;
    switch (key->rounds) {
        case 10:
            encipher ? aes128_encrypt(&key->schedule.k128, kAesBlockBytes, out, in)
                     : aes128_decrypt(&key->schedule.k128, kAesBlockBytes, out, in);
            break;
        case 12:
            encipher ? aes192_encrypt(&key->schedule.k192, kAesBlockBytes, out, in)
                     : aes192_decrypt(&key->schedule.k192, kAesBlockBytes, out, in);
            break;
        // Only 14 rounds can get here, since Usable has rejected everything but 10, 12 and 14.
        default:
            encipher ? aes256_encrypt(&key->schedule.k256, kAesBlockBytes, out, in)
                     : aes256_decrypt(&key->schedule.k256, kAesBlockBytes, out, in);
            break;
    }
}

void Xor(Block& a, const uint8_t* b) {
    for (size_t i = 0; i < kAesBlockBytes; ++i) {
        a[i] ^= b[i];
    }
}

}  // namespace

int32_t AesSetEncryptKey(const uint8_t* key, int32_t bits, AesKey* out) {
    return SetKey(key, bits, out, Direction::kEncipher);
}

int32_t AesSetDecryptKey(const uint8_t* key, int32_t bits, AesKey* out) {
    return SetKey(key, bits, out, Direction::kDecipher);
}

void AesEncryptBlock(const uint8_t* in, uint8_t* out, const AesKey* key) {
    if (in != nullptr && out != nullptr) {
        CryptBlock(in, out, key, Direction::kEncipher);
    }
}

void AesDecryptBlock(const uint8_t* in, uint8_t* out, const AesKey* key) {
    if (in != nullptr && out != nullptr) {
        CryptBlock(in, out, key, Direction::kDecipher);
    }
}

void AesCbcCrypt(const uint8_t* in, uint8_t* out, size_t length, const AesKey* key, uint8_t* vector,
                 int32_t mode) {
    if (in == nullptr || out == nullptr) {
        return;
    }
    // Only whole blocks are processed: of 37 bytes, 32 are handled and the last 5 of `out` stay
    // untouched.
    const size_t whole = length - length % kAesBlockBytes;
    // The output is zeroed rather than left with old contents, and `vector`, if given, keeps its
    // value.
    if (!Usable(key) || vector == nullptr) {
        std::memset(out, 0, whole);
        return;
    }
    // Holds the initial vector at first, then the previous block of ciphertext.
    Block chain;
    std::memcpy(chain.data(), vector, kAesBlockBytes);
    for (size_t at = 0; at < whole; at += kAesBlockBytes) {
        // Any other value of `mode` deciphers.
        if (mode == kAesCbcEncipher) {
            // The plaintext is mixed into `chain` before `out` is written, so `in` and `out` may
            // be the same buffer.
            Xor(chain, in + at);
            CryptBlock(chain.data(), out + at, key, Direction::kEncipher);
            std::memcpy(chain.data(), out + at, kAesBlockBytes);
        } else {
            // The input block is the next chaining value; keep it before `out` may overwrite it.
            Block saved;
            std::memcpy(saved.data(), in + at, kAesBlockBytes);
            CryptBlock(saved.data(), out + at, key, Direction::kDecipher);
            for (size_t i = 0; i < kAesBlockBytes; ++i) {
                // `chain` is still the ciphertext block before this one, or the initial vector for
                // the first; it may advance only after this step.
                out[at + i] ^= chain[i];
            }
            chain = saved;
        }
    }
    // The last ciphertext block goes back to the caller, so a later call with the same `vector`
    // continues the stream: two calls of 32 bytes give the same result as one of 64.
    std::memcpy(vector, chain.data(), kAesBlockBytes);
}

}  // namespace qz::maintenance
