/*
 * Makes and checks Ed25519 signatures with libsodium, digests passwords, draws random values and
 * turns bytes into hexadecimal and back. Callers hold only a seed: PublicKeyOf and SignDetached
 * expand it through MakePair, which also sees that the library is initialised. SignDetached keeps
 * its last expanded pair between calls, while PublicKeyOf makes one afresh and wipes its secret
 * half on return.
 */
#include "platform/mail/signature.h"

#include <sodium.h>

#include <algorithm>
#include <cstdlib>

#include "platform/text/ascii.h"

namespace {

// libsodium asks for one call before any other; later calls only say it was made.
void Ready() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) std::abort();  // no random source: nothing here could be trusted
}

struct KeyPair {
  std::array<uint8_t, crypto_sign_PUBLICKEYBYTES> Public{};
  std::array<uint8_t, crypto_sign_SECRETKEYBYTES> Secret{};
  ~KeyPair() { sodium_memzero(Secret.data(), Secret.size()); }
};

void MakePair(const KeySeed& seed, KeyPair& pair) {
  Ready();
  crypto_sign_seed_keypair(pair.Public.data(), pair.Secret.data(), seed.data());
}

static_assert(crypto_sign_PUBLICKEYBYTES == PublicKeySize);
static_assert(crypto_sign_SEEDBYTES == KeySeedSize);
static_assert(crypto_sign_BYTES == SignatureSize);

}  // namespace

KeySeed NewKeySeed() {
  Ready();
  KeySeed seed{};
  randombytes_buf(seed.data(), seed.size());
  return seed;
}

PublicKey PublicKeyOf(const KeySeed& seed) {
  KeyPair pair;
  MakePair(seed, pair);
  PublicKey key{};
  std::copy(pair.Public.begin(), pair.Public.end(), key.begin());
  return key;
}

std::string SignDetached(std::string_view message, const KeySeed& seed) {
  // The hub signs a table for every member in turn with one key: the pair is
  // made once for it, not once a packet.
  static KeyPair pair;
  static KeySeed pairSeed{};
  static bool made = false;
  // The made test comes first, so the first call always reaches MakePair, and with it Ready,
  // before any libsodium call. A different seed replaces the pair kept.
  if (!made || sodium_memcmp(pairSeed.data(), seed.data(), seed.size()) != 0) {
    MakePair(seed, pair);
    pairSeed = seed;
    made = true;
  }
  std::string signature(SignatureSize, '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                       pair.Secret.data());
  return signature;
}

bool VerifyDetached(std::string_view message, std::string_view signature, const PublicKey& key) {
  Ready();
  // The library call takes no signature length and reads 64 bytes, so a shorter text must be
  // turned away before it.
  if (signature.size() != SignatureSize) return false;
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

uint32_t RandomFileNumber() {
  Ready();
  return randombytes_random();
}

std::string HexText(const uint8_t* bytes, std::size_t size) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * size);
  for (std::size_t i = 0; i < size; ++i) {
    // High digit first: 0xA3 gives 10 and 3, so "a3".
    text.push_back(Digits[bytes[i] >> 4]);
    text.push_back(Digits[bytes[i] & 0x0F]);
  }
  return text;
}

// Bytes are written as they are decoded, so a bad digit halfway leaves the earlier ones changed;
// use the output only after true. "A3" gives 10 * 16 + 3 = 163.
bool HexBytes(std::string_view text, uint8_t* bytes, std::size_t size) {
  if (text.size() != 2 * size) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const int high = AsciiHexValue(text[2 * i]), low = AsciiHexValue(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return true;
}

SecretDigest DigestOfSecret(std::string_view secret) {
  Ready();
  SecretDigest digest{};
  // No key is passed, so equal secrets always give equal digests, which SameDigest relies on.
  crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const uint8_t*>(secret.data()),
                     secret.size(), nullptr, 0);
  return digest;
}

bool SameDigest(const SecretDigest& a, const SecretDigest& b) {
  static_assert(sizeof(SecretDigest) == crypto_verify_32_BYTES);
  return crypto_verify_32(a.data(), b.data()) == 0;
}
