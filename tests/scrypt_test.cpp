// Our scrypt against RFC 7914's vectors and libsodium's implementation.
#include "security/scrypt.hpp"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sodium.h>

#include "security/age.hpp"

namespace {

namespace scrypt = app_lib::security::scrypt;

// The span only views the text, so the characters must outlive it; the callers here pass literals
// or views of them.
std::span<const unsigned char> bytes(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// sodium_bin2hex writes two digits per byte and a terminating NUL, so the buffer has one extra
// character, which is dropped before returning.
std::string hex(std::span<const unsigned char> data) {
  std::string out(data.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data.data(), data.size());
  out.pop_back();
  return out;
}

// Here n is the cost itself, not its logarithm, and key is the expected output as lowercase hex.
struct Vector {
  std::string_view passphrase, salt;
  std::uint64_t n;
  std::uint32_t r, p;
  std::string_view key;
};

// RFC 7914, section 12 (the fourth vector, N = 2^20, needs 1 GiB and is left out).
constexpr Vector kRfc7914[] = {
    {"", "", 16, 1, 1,
     "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442"
     "fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
    {"password", "NaCl", 1024, 8, 16,
     "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b373162"
     "2eaf30d92e22a3886ff109279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
    {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
     "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
     "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887"},
};

TEST(Scrypt, GivesTheKeysOfRfc7914) {
  for (const auto& v : kRfc7914) {
    // The output span's size sets how much is derived: 64 bytes match the 128 hex digits of each
    // vector.
    std::vector<unsigned char> key(64);
    ASSERT_TRUE(scrypt::derive(bytes(v.passphrase), bytes(v.salt), v.n, v.r, v.p, key))
        << v.passphrase;
    EXPECT_EQ(hex(key), v.key) << v.passphrase;
  }
}

// The age layer's parameters (r = 8, p = 1), odd lengths of passphrase, salt and
// output among them, against libsodium's scrypt.
TEST(Scrypt, AgreesWithLibsodiumOnTheAgeParameters) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    std::size_t passphrase, salt, out;
    int work_factor;
  };
  // The work factor is the base-2 logarithm of N, so 10 means N = 1024 and 14 means 16384. Output
  // lengths of 1 and 65 bytes end partway through a 32-byte SHA-256 block.
  for (const Case& c :
       {Case{32, 16, 32, 10}, Case{0, 16, 32, 12}, Case{100, 3, 65, 11}, Case{7, 44, 1, 14}}) {
    std::vector<unsigned char> passphrase(c.passphrase), salt(c.salt);
    // libsodium's pointers must not be null, even for no bytes.
    if (!passphrase.empty()) randombytes_buf(passphrase.data(), passphrase.size());
    // No guard is needed here, since every case has a salt of at least 3 bytes.
    randombytes_buf(salt.data(), salt.size());
    std::vector<unsigned char> ours(c.out), theirs(c.out);
    ASSERT_TRUE(app_lib::security::age::scrypt(passphrase, salt, c.work_factor, ours));
    // Lends its address when the passphrase is empty; the length passed is then 0, so the byte is
    // not read.
    const unsigned char none = 0;
    ASSERT_EQ(crypto_pwhash_scryptsalsa208sha256_ll(passphrase.empty() ? &none : passphrase.data(),
                                                    passphrase.size(), salt.data(), salt.size(),
                                                    std::uint64_t{1} << c.work_factor, 8, 1,
                                                    theirs.data(), theirs.size()),
              0);
    // Inputs are random on each run, so the failure message gives the lengths that identify the
    // case.
    EXPECT_EQ(hex(ours), hex(theirs)) << c.passphrase << " " << c.salt << " " << c.out;
  }
}

TEST(Scrypt, RefusesParametersOutOfRange) {
  std::vector<unsigned char> key(32);
  struct Case {
    std::uint64_t n;
    std::uint32_t r, p;
  };
  // N must be a power of two above 1, and r and p must not be zero. The last two cases are about
  // size: r * p reaches 2^30, and 128 * r * N would be 2^72 bytes, beyond a 64-bit size.
  for (const Case& c :
       {Case{0, 8, 1}, Case{1, 8, 1}, Case{1000, 8, 1}, Case{16, 0, 1}, Case{16, 8, 0},
        Case{16, 1u << 15, 1u << 15}, Case{std::uint64_t{1} << 62, 8, 1}}) {
    EXPECT_FALSE(scrypt::derive(bytes("p"), bytes("s"), c.n, c.r, c.p, key))
        << c.n << " " << c.r << " " << c.p;
  }
}

}  // namespace
