/*
 * Checks detached signatures made from fixed seeds, and the hex text form of a key, mostly by
 * showing that a small change to the input is refused.
 */
#include "platform/mail/signature.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A seed of one repeated byte gives the same key pair in each run.
KeySeed SeedOf(uint8_t n) {
  KeySeed seed;
  seed.fill(n);
  return seed;
}

TEST(Signature, OnlyTheSignersKeyOverTheSameBytesVerifies) {
  const std::string message = "a member's month";
  const std::string signature = SignDetached(message, SeedOf(1));
  ASSERT_EQ(signature.size(), SignatureSize);
  EXPECT_TRUE(VerifyDetached(message, signature, PublicKeyOf(SeedOf(1))));
  EXPECT_FALSE(VerifyDetached(message, signature, PublicKeyOf(SeedOf(2))));
  // Steps of 7 touch each of the 16 bytes and vary the bit within it: 14, for example, is bit 6 of
  // byte 1.
  for (std::size_t bit = 0; bit < message.size() * 8; bit += 7) {
    std::string changed = message;
    changed[bit / 8] = static_cast<char>(changed[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(VerifyDetached(changed, signature, PublicKeyOf(SeedOf(1)))) << bit;
  }
  EXPECT_FALSE(VerifyDetached(message, signature.substr(1), PublicKeyOf(SeedOf(1))));
}

TEST(Signature, NewSeedsDiffer) {
  EXPECT_NE(NewKeySeed(), NewKeySeed());
}

TEST(Signature, HexTextGoesBothWaysAndRefusesAnythingElse) {
  const PublicKey key = PublicKeyOf(SeedOf(7));
  const std::string text = HexText(key.data(), key.size());
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  PublicKey back{};
  ASSERT_TRUE(HexBytes(text, back.data(), back.size()));
  EXPECT_EQ(back, key);
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  EXPECT_TRUE(HexBytes(upper, back.data(), back.size()));
  // The length must fit exactly: 32 bytes need 64 digits, so 63 and 65 are refused, as is a letter
  // past f.
  EXPECT_FALSE(HexBytes(text.substr(1), back.data(), back.size()));
  EXPECT_FALSE(HexBytes(text + "0", back.data(), back.size()));
  EXPECT_FALSE(HexBytes("g" + text.substr(1), back.data(), back.size()));
}

}  // namespace
