// Ed25519 signatures through libsodium: a board signs what it sends with its
// secret key, and the other side checks it with the public key its
// configuration holds. Only public keys are ever exchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t PublicKeySize = 32;
inline constexpr std::size_t KeySeedSize = 32;
inline constexpr std::size_t SignatureSize = 64;

using PublicKey = std::array<uint8_t, PublicKeySize>;
// The secret key as it is kept: the seed the key pair is made from.
using KeySeed = std::array<uint8_t, KeySeedSize>;

// A new seed from the system's random source.
KeySeed NewKeySeed();
PublicKey PublicKeyOf(const KeySeed& seed);
// The 64-byte detached signature of message.
std::string SignDetached(std::string_view message, const KeySeed& seed);
// Whether signature (64 bytes) is key's over message.
bool VerifyDetached(std::string_view message, std::string_view signature, const PublicKey& key);

// A password as the door server keeps it: its BLAKE2b digest. Two digests are
// compared in constant time, and being of one size, a comparison tells
// nothing of the passwords' lengths either.
using SecretDigest = std::array<uint8_t, 32>;
SecretDigest DigestOfSecret(std::string_view secret);
bool SameDigest(const SecretDigest& a, const SecretDigest& b);

// A random 32-bit number from the system's source (unique file names).
uint32_t RandomFileNumber();

// Bytes as lower-case hexadecimal, and back: false for a text that is not
// exactly 2 * size hexadecimal digits (either case).
std::string HexText(const uint8_t* bytes, std::size_t size);
bool HexBytes(std::string_view text, uint8_t* bytes, std::size_t size);
