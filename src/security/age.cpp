/*
 * Writes and reads age files encrypted with a passphrase. scrypt turns the passphrase into a key
 * that wraps a random file key, and HKDF derives from the file key one key for the header MAC and
 * another for the payload, which is sealed in 64 KiB chunks. Decryption parses the whole header
 * before paying for scrypt, then unwraps the file key, checks the MAC and opens the chunks, in
 * that order. Both directions share the derivation and nonce helpers, so changing one of these
 * changes the format and existing files no longer open.
 */
#include "security/age.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <sodium.h>

#include "security/scrypt.hpp"

namespace app_lib::security::age {
namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kTag = crypto_aead_chacha20poly1305_ietf_ABYTES;
constexpr std::size_t kFileKey = 16;
constexpr std::size_t kSalt = 16;
constexpr std::size_t kNonce = 16;
constexpr std::size_t kColumns = 64;

using Bytes = std::span<const unsigned char>;

Bytes bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::unexpected<Error> fail(std::string_view what, Fault fault = Fault::unreadable) {
  return std::unexpected(Error{fault, fmt::format("age file: {}", what)});
}

std::string base64(Bytes bytes) {
  std::string out(
      sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

// Canonical unpadded base64 of exactly `size` bytes.
bool unbase64(std::string_view text, std::span<unsigned char> out) {
  // libsodium's decoder maps some bytes above 0x7f to letters, so they are refused first.
  constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.find_first_not_of(alphabet) != std::string_view::npos) return false;
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL_NO_PADDING) != 0) {
    return false;
  }
  // The text must be consumed whole and fill `out` exactly: 16 bytes take 22 characters and 32
  // bytes take 43.
  return end == text.data() + text.size() && length == out.size() &&
         text.size() ==
             sodium_base64_encoded_len(out.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING) - 1;
}

// HKDF-SHA-256 (RFC 5869) with one block of output.
SecretBytes hkdf(Bytes key, Bytes salt, std::string_view info) {
  // Extract step: the salt keys an HMAC over the input key. An empty salt equals the RFC's default
  // of 32 zero bytes, because HMAC pads short keys with zeros.
  SecretBytes prk(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_state state;
  // libsodium declares its pointers non-null, also for an empty salt.
  static const unsigned char none = 0;
  crypto_auth_hmacsha256_init(&state, salt.empty() ? &none : salt.data(), salt.size());
  crypto_auth_hmacsha256_update(&state, key.data(), key.size());
  crypto_auth_hmacsha256_final(&state, prk.data());
  // Expand step: the first block is the HMAC of `info` followed by the byte 1, and its 32 bytes
  // are all that a key here needs.
  SecretBytes out(crypto_auth_hmacsha256_BYTES);
  const unsigned char counter = 1;
  crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
  crypto_auth_hmacsha256_update(&state, bytes_of(info).data(), info.size());
  crypto_auth_hmacsha256_update(&state, &counter, 1);
  crypto_auth_hmacsha256_final(&state, out.data());
  sodium_memzero(&state, sizeof state);
  return out;
}

// The MAC covers the header from its first byte through the three dashes of its last line, without
// the space after them. Both callers have to cut the text at that point.
std::array<unsigned char, 32> header_mac(const SecretBytes& file_key, std::string_view header) {
  auto key = hkdf(file_key.bytes(), {}, "header");
  std::array<unsigned char, 32> mac{};
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, bytes_of(header).data(), header.size());
  crypto_auth_hmacsha256_final(&state, mac.data());
  return mac;
}

// scrypt's salt is the label followed by the 16 bytes from the file, 44 bytes in all. When it
// fails, the message names the memory needed: factor 19 gives 512 MiB and factor 9 gives 512 KiB.
std::expected<SecretBytes, Error> wrap_key(Bytes passphrase, Bytes salt, int work_factor,
                                           const Scrypt& derive) {
  std::vector<unsigned char> full(kScryptLabel.begin(), kScryptLabel.end());
  full.insert(full.end(), salt.begin(), salt.end());
  SecretBytes key(32);
  if (!derive(passphrase, full, work_factor, key.bytes())) {
    // 128 * r * N bytes of working memory.
    auto memory = work_factor >= 10 ? fmt::format("{} MiB", std::uint64_t{1} << (work_factor - 10))
                                    : fmt::format("{} KiB", std::uint64_t{1} << work_factor);
    return std::unexpected(out_of_resources(
        fmt::format("scrypt of work factor {} could not get its {}", work_factor, memory)));
  }
  return key;
}

// Eleven big-endian counter bytes, then a flag for the last chunk. Counter 258 on a chunk that is
// not last puts 1 and 2 in bytes 9 and 10 and 0 in byte 11. The counter makes reordered chunks
// fail, the flag a payload cut short.
std::array<unsigned char, 12> chunk_nonce(std::uint64_t counter, bool last) {
  std::array<unsigned char, 12> nonce{};
  for (int i = 10; i >= 0 && counter != 0; --i, counter >>= 8) {
    nonce[static_cast<std::size_t>(i)] = static_cast<unsigned char>(counter & 0xff);
  }
  nonce[11] = last ? 1 : 0;
  return nonce;
}

// Reads one line ending in a line feed; none at the end of the text.
bool next_line(std::string_view text, std::size_t& pos, std::string_view& line) {
  auto end = text.find('\n', pos);
  // A final line without a line feed counts as missing, and `pos` and `line` keep their values.
  if (end == std::string_view::npos) return false;
  line = text.substr(pos, end - pos);
  pos = end + 1;
  return true;
}

bool digits_only(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The shift is defined for work factors 0 to 63 only; the range is checked earlier, in encrypt
// and, through `max_work_factor`, in decrypt.
bool scrypt(Bytes passphrase, Bytes salt, int work_factor, std::span<unsigned char> out) {
  return scrypt::derive(passphrase, salt, std::uint64_t{1} << work_factor, 8, 1, out);
}

std::expected<std::string, Error> encrypt(Bytes plaintext, Bytes passphrase, int work_factor,
                                          const Scrypt& derive) {
  // Calling this every time is fine: libsodium returns 1 when it is already set up and a negative
  // value only on failure.
  if (sodium_init() < 0) return std::unexpected(out_of_resources("libsodium could not start"));
  // The upper bound is also decrypt's default limit, so a file written here can be read back with
  // default arguments.
  if (work_factor < 1 || work_factor > kMaxWorkFactor) {
    return fail("work factor out of range", Fault::other);
  }
  SecretBytes file_key(kFileKey);
  randombytes_buf(file_key.data(), file_key.size());
  std::array<unsigned char, kSalt> salt{};
  randombytes_buf(salt.data(), salt.size());

  auto wrapping = wrap_key(passphrase, salt, work_factor, derive);
  if (!wrapping) return std::unexpected(wrapping.error());
  std::array<unsigned char, kFileKey + kTag> wrapped{};
  // The nonce can be constant because the wrapping key comes from a fresh random salt and seals
  // just this one file key.
  const std::array<unsigned char, 12> zero_nonce{};
  crypto_aead_chacha20poly1305_ietf_encrypt(wrapped.data(), nullptr, file_key.data(),
                                            file_key.size(), nullptr, 0, nullptr, zero_nonce.data(),
                                            wrapping->data());

  std::string out(kVersionLine);
  // The text stops right after the dashes so that `out` is exactly what the MAC covers; the space,
  // the MAC and the line feed follow afterwards.
  out += fmt::format("-> scrypt {} {}\n{}\n---", base64(salt), work_factor, base64(wrapped));
  auto mac = header_mac(file_key, out);
  out += " " + base64(mac) + "\n";

  std::array<unsigned char, kNonce> nonce{};
  randombytes_buf(nonce.data(), nonce.size());
  out.append(reinterpret_cast<const char*>(nonce.data()), nonce.size());
  // A fresh nonce gives each file its own payload key, which lets the chunk counter start from
  // zero every time.
  auto payload_key = hkdf(file_key.bytes(), nonce, "payload");

  std::size_t offset = 0;
  std::uint64_t counter = 0;
  // The body runs at least once, so an empty plaintext still yields one chunk, a bare 16-byte tag
  // marked last. 65,536 bytes make one full chunk marked last, and 65,537 make two chunks.
  do {
    std::size_t size = std::min(kChunk, plaintext.size() - offset);
    bool last = offset + size == plaintext.size();
    auto chunk_iv = chunk_nonce(counter++, last);
    auto at = out.size();
    out.resize(at + size + kTag);
    // The address is computed after the resize, which may have moved the buffer.
    crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data() + at),
                                              nullptr, plaintext.data() + offset, size, nullptr, 0,
                                              nullptr, chunk_iv.data(), payload_key.data());
    offset += size;
  } while (offset < plaintext.size());
  return out;
}

std::expected<SecretBytes, Error> decrypt(std::string_view file, Bytes passphrase,
                                          int max_work_factor, const Scrypt& derive) {
  if (sodium_init() < 0) return std::unexpected(out_of_resources("libsodium could not start"));
  if (!file.starts_with(kVersionLine)) return fail("not an age version 1 file");
  std::size_t pos = kVersionLine.size();

  std::string_view line;
  if (!next_line(file, pos, line) || !line.starts_with("-> ")) return fail("no recipient stanza");
  std::vector<std::string_view> args;
  // Splits at single spaces. Two spaces in a row or one at the end leave an empty argument, which
  // is refused instead of skipped.
  for (std::string_view rest = line.substr(3);;) {
    auto space = rest.find(' ');
    args.push_back(rest.substr(0, space));
    if (args.back().empty()) return fail("malformed recipient stanza");
    if (space == std::string_view::npos) break;
    rest.remove_prefix(space + 1);
  }
  if (args[0] != "scrypt") return fail("not encrypted with a passphrase");
  if (args.size() != 3) return fail("malformed scrypt stanza");
  std::array<unsigned char, kSalt> salt{};
  if (!unbase64(args[1], salt)) return fail("malformed scrypt salt");
  // Decimal without a leading zero, as written.
  if (!digits_only(args[2]) || args[2].size() > 2 || args[2][0] == '0') {
    return fail("malformed scrypt work factor");
  }
  int work_factor = 0;
  // One or two digits without a leading zero remain, so the value is 1 to 99 and the conversion
  // cannot fail.
  std::from_chars(args[2].data(), args[2].data() + args[2].size(), work_factor);
  // The file chooses this factor, and each step up doubles scrypt's memory and work, so the limit
  // has to apply before the key is derived.
  if (work_factor > max_work_factor) {
    return fail(fmt::format("scrypt work factor {} is above {}", work_factor, max_work_factor));
  }
  // A 32-byte body fits one line; a full 64-column line would need a second.
  std::array<unsigned char, kFileKey + kTag> wrapped{};
  if (!next_line(file, pos, line) || line.size() >= kColumns || !unbase64(line, wrapped)) {
    return fail("malformed scrypt stanza body");
  }
  // The scrypt stanza must be the only one, so the MAC line follows.
  auto mac_start = pos;
  if (!next_line(file, pos, line)) return fail("no header MAC");
  if (line.starts_with("-> ")) return fail("a passphrase stanza must be the only one");
  if (!line.starts_with("--- ")) return fail("malformed header");
  std::array<unsigned char, 32> mac{};
  if (!unbase64(line.substr(4), mac)) return fail("malformed header MAC");

  auto wrapping = wrap_key(passphrase, salt, work_factor, derive);
  if (!wrapping) return std::unexpected(wrapping.error());
  SecretBytes file_key(kFileKey);
  const std::array<unsigned char, 12> zero_nonce{};
  // The tag fails alike for another passphrase and for an altered salt, factor or body, so the
  // message names both causes. This is the one failure marked `wrong_key`.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(file_key.data(), nullptr, nullptr, wrapped.data(),
                                                wrapped.size(), nullptr, 0, zero_nonce.data(),
                                                wrapping->data()) != 0) {
    return fail("wrong passphrase or damaged recipient stanza", Fault::wrong_key);
  }
  // `mac_start` is where the line of dashes begins; three more bytes take in the dashes and leave
  // out the space, matching what encrypt hashed.
  auto expected_mac = header_mac(file_key, file.substr(0, mac_start + 3));
  // The comparison takes the same time wherever the bytes differ.
  if (crypto_verify_32(expected_mac.data(), mac.data()) != 0) return fail("header MAC mismatch");

  // `pos` never passes the end of the file, so the subtraction cannot wrap. The smallest payload,
  // that of an empty plaintext, is a nonce and one tag.
  if (file.size() - pos < kNonce + kTag) return fail("payload too short");
  auto nonce = bytes_of(file.substr(pos, kNonce));
  auto payload_key = hkdf(file_key.bytes(), nonce, "payload");
  auto body = bytes_of(file.substr(pos + kNonce));

  // Full chunks, then a last one that holds at least its tag and is empty only
  // when it is the whole payload. The plaintext's size counts one tag per chunk,
  // so a last piece shorter than a tag is refused before anything is decrypted.
  const std::size_t full = body.size() / (kChunk + kTag), rest = body.size() % (kChunk + kTag);
  if ((rest != 0 && rest < kTag) || (rest == kTag && full != 0)) return fail("malformed payload");
  const std::size_t chunks = full + (rest != 0 ? 1 : 0);
  // A body of 65,570 bytes is one full piece of 65,552 and a rest of 18: two chunks, so 65,538
  // bytes of plaintext.
  SecretBytes plaintext(body.size() - chunks * kTag);
  std::size_t in = 0, out = 0;
  for (std::uint64_t counter = 0; in < body.size(); ++counter) {
    std::size_t size = std::min(kChunk + kTag, body.size() - in);
    // If the file was cut at a chunk boundary, a middle chunk counts as last here; it was sealed
    // with flag 0, so its tag fails.
    bool last = in + size == body.size();
    auto chunk_iv = chunk_nonce(counter, last);
    if (crypto_aead_chacha20poly1305_ietf_decrypt(plaintext.data() + out, nullptr, nullptr,
                                                  body.data() + in, size, nullptr, 0,
                                                  chunk_iv.data(), payload_key.data()) != 0) {
      // Chunks already opened are dropped with `plaintext`, so the caller gets the whole text or
      // none of it.
      return fail("damaged payload");
    }
    in += size;
    out += size - kTag;
  }
  return plaintext;
}

}  // namespace app_lib::security::age
