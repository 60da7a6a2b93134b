/*
 * Reads minisign public keys and signatures and checks a file against them with libsodium. Keys
 * and signatures may come as minisign text or with that whole text wrapped in Base64 once more;
 * the decode functions remove the outer layer and pass the rest to the parsers. These check the
 * layout and copy fixed byte ranges into plain structs. Verification then compares the key ids,
 * checks the signature over the file, and last the one over the trusted comment. Only when all
 * three pass is the result a success.
 */
#include "shell/updater/minisign.hpp"

#include <cstring>
#include <fstream>
#include <vector>

#include <sodium.h>

namespace app_lib::shell::updater::minisign {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' '))
    s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The lines are views into `text`, which must outlive them. Blank lines at the end are dropped but
// inner ones stay, so they count in the parsers' line checks: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    auto line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

bool init_sodium() {
  // sodium_init gives 0 on the first start and 1 when the library is already running; only a
  // negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<std::string, std::string> base64_decode(std::string_view text) {
  if (!init_sodium()) return std::unexpected(std::string("the crypto library did not start"));
  text = trim(text);
  // Four characters give three bytes, and the extra 3 cover an incomplete last group. For a key of
  // 56 characters this reserves 45 bytes, later cut to the 42 decoded.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  size_t length = 0;
  // Line breaks inside the text are skipped. The null end pointer makes libsodium reject text with
  // anything left over after the Base64 part.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::unexpected(std::string("invalid Base64 text"));
  }
  out.resize(length);
  return out;
}

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  auto lines = lines_of(text);
  if (lines.empty()) return std::unexpected(std::string("the public key is empty"));
  // Either the bare key line or a comment line followed by the key is accepted; in both cases the
  // key is the last line.
  if (lines.size() > 2 || (lines.size() == 2 && !lines[0].starts_with("untrusted comment:"))) {
    return std::unexpected(std::string("the public key is not a minisign public key"));
  }
  auto raw = base64_decode(lines.back());
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key, which fixes the offsets
  // 2 and 10 below.
  if (!raw || raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) {
    return std::unexpected(std::string("the public key is not a minisign Ed25519 key"));
  }
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

std::expected<PublicKey, std::string> decode_public_key(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected("the public key is not Base64: " + text.error());
  return parse_public_key(*text);
}

std::expected<Signature, std::string> parse_signature(std::string_view text) {
  auto lines = lines_of(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  // The four lines are a free comment, the signature, the trusted comment and the global
  // signature, in this order.
  if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
      !lines[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("the signature is not a minisign signature"));
  }
  auto raw = base64_decode(lines[1]);
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74; the size test is what keeps the
  // copies below within the data.
  if (!raw || raw->size() != 74) {
    return std::unexpected(std::string("the signature is not a minisign signature"));
  }
  Signature sig;
  // The case of the second letter decides what was signed: "Ed" the file's bytes themselves, "ED"
  // their hash.
  if (raw->compare(0, 2, "Ed") == 0) {
    sig.prehashed = false;
  } else if (raw->compare(0, 2, "ED") == 0) {
    sig.prehashed = true;
  } else {
    return std::unexpected(std::string("the signature's algorithm is not supported"));
  }
  std::memcpy(sig.key_id.data(), raw->data() + 2, 8);
  std::memcpy(sig.signature.data(), raw->data() + 10, 64);
  // Kept byte for byte apart from the prefix, without trimming, because the global signature
  // covers this exact text.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto global = base64_decode(lines[3]);
  if (!global || global->size() != 64) {
    return std::unexpected(std::string("the signature's global signature is malformed"));
  }
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

std::expected<Signature, std::string> decode_signature(std::string_view base64) {
  auto text = base64_decode(base64);
  if (!text) return std::unexpected("the signature is not Base64: " + text.error());
  return parse_signature(*text);
}

std::expected<void, std::string> verify_file(const PublicKey& key, const Signature& signature,
                                             const std::filesystem::path& file) {
  if (!init_sodium()) return std::unexpected(std::string("the crypto library did not start"));
  // The id merely says which key was meant and gives a clearer error; the proof is the signature
  // check below.
  if (key.key_id != signature.key_id) {
    return std::unexpected(
        std::string("the package was signed with another key than the program trusts"));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected(std::string("the downloaded package cannot be read"));
  std::vector<unsigned char> chunk(1 << 16);
  int verified;
  if (signature.prehashed) {
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    // The last read is usually short and ends the loop, but its bytes are still hashed through
    // gcount. A file of 100000 bytes is read as 65536 and then 34464.
    while (in) {
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      crypto_generichash_update(&state, chunk.data(), static_cast<size_t>(in.gcount()));
    }
    unsigned char hash[crypto_generichash_BYTES_MAX];
    crypto_generichash_final(&state, hash, sizeof hash);
    verified =
        crypto_sign_verify_detached(signature.signature.data(), hash, sizeof hash, key.key.data());
  } else {
    // Plain Ed25519 signs the whole message at once; the package size is capped by the caller.
    std::vector<unsigned char> message;
    while (in) {
      in.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      message.insert(message.end(), chunk.begin(), chunk.begin() + in.gcount());
    }
    verified = crypto_sign_verify_detached(signature.signature.data(), message.data(),
                                           message.size(), key.key.data());
  }
  // Tested before the verdict, so that a disk error is not reported as a wrong signature.
  if (in.bad()) return std::unexpected(std::string("the downloaded package cannot be read"));
  if (verified != 0) {
    return std::unexpected(std::string("the package's signature does not verify"));
  }
  // The global signature covers the 64 signature bytes followed by the comment, which ties the
  // comment to this one signature.
  std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the signature's trusted comment does not verify"));
  }
  return {};
}

}  // namespace app_lib::shell::updater::minisign
