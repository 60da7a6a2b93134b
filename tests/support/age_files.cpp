/*
 * Builds age files from a fixed salt, file key and nonce, either whole or with one thing wrong. A
 * Writer derives the keys once and then hands out the stanza, the header with its MAC, and the
 * payload chunks as separate strings. The damage cases replace one of these and, when stanzas
 * change, compute the MAC again, so that a reader must notice the broken part itself and not a
 * mismatch that follows from it. Cases where the sealed file key does not open are marked
 * wrong_key, and the others keep the default fault.
 */
#include "support/age_files.hpp"

#include <cstdint>
#include <set>
#include <stdexcept>
#include <string_view>

#include <fmt/format.h>
#include <sodium.h>

#include "security/age.hpp"

namespace test::age_files {
namespace {

using app_lib::security::Fault;

// Plaintext bytes per chunk. On disk each full chunk is kTag longer: 65536 + 16 = 65552 bytes.
constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kTag = crypto_aead_chacha20poly1305_ietf_ABYTES;
// The line feed belongs to the constant because the header MAC covers it.
constexpr std::string_view kVersion = "age-encryption.org/v1\n";
// In the order of the standard alphabet, so that a character's index is its six-bit value.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const unsigned char* bytes_of(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

std::string base64(std::string_view raw) {
  // The length reported by libsodium counts the terminating zero that sodium_bin2base64 writes, so
  // the string is made one longer than the text and shortened afterwards.
  std::string out(sodium_base64_encoded_len(raw.size(), sodium_base64_VARIANT_ORIGINAL_NO_PADDING),
                  '\0');
  sodium_bin2base64(out.data(), out.size(), bytes_of(raw), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
  out.pop_back();  // the terminating zero
  return out;
}

// The same bytes with an unused low bit of the last character set: a lenient
// decoder drops it and reads the canonical bytes.
std::string non_canonical(std::string text) {
  // Works only where the last character has unused bits, that is, where the raw length is no
  // multiple of 3. 16 bytes give 22 characters with 4 bits to spare, and 32 bytes give 43 with 2.
  // Those bits are zero in canonical text, so setting the lowest one turns a final A (0) into B
  // (1).
  text.back() = kAlphabet[kAlphabet.find(text.back()) | 1];
  return text;
}

// Meant for raw bytes before they are encoded: the length and the base64 stay valid, and only the
// value is wrong. The input must not be empty.
std::string flipped(std::string raw) {
  raw[0] = static_cast<char>(raw[0] ^ 1);
  return raw;
}

// The streaming calls are used because they take a key of any length, while the one-shot function
// expects exactly 32 bytes.
std::string hmac(std::string_view key, std::string_view message) {
  std::string out(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, bytes_of(key), key.size());
  crypto_auth_hmacsha256_update(&state, bytes_of(message), message.size());
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// HKDF-SHA-256 with one block of output; an empty salt is a zero key to HMAC.
std::string hkdf(std::string_view key, std::string_view salt, std::string_view info) {
  // The inner call extracts a key, with the salt as the HMAC key and the input key as the message.
  // The outer call expands it, and the byte 1 is the number of the first block. One block is 32
  // bytes, all that the callers need.
  return hmac(hmac(salt, key), std::string(info) + '\x01');
}

// Returns the ciphertext with its 16-byte tag appended. Only pointers reach libsodium for the
// nonce and key, so they must be 12 and 32 bytes long.
std::string seal(std::string_view key, std::string_view nonce, std::string_view plain) {
  std::string out(plain.size() + kTag, '\0');
  crypto_aead_chacha20poly1305_ietf_encrypt(reinterpret_cast<unsigned char*>(out.data()), nullptr,
                                            bytes_of(plain), plain.size(), nullptr, 0, nullptr,
                                            bytes_of(nonce), bytes_of(key));
  return out;
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) out += part;
  return out;
}

// The parts of a file as the format lays them out, each for a case to replace.
class Writer {
 public:
  // The fixed members below get their initial values before this body runs, so the two derived
  // ones can be computed from them here. Scrypt is the slow step, and keeping its result in body_
  // spares it for each file that is built later.
  Writer(std::span<const unsigned char> passphrase, int work_factor)
      : passphrase_(passphrase.begin(), passphrase.end()), work_factor_(work_factor) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
    // The nonce acts as the salt of the payload key, so chunks sealed here open only behind this
    // same nonce.
    payload_key_ = hkdf(file_key_, nonce_, "payload");
    body_ = base64(wrap(passphrase_, salt_, work_factor_, file_key_));
  }

  // The 16-byte file key sealed under the scrypt of the passphrase and salt.
  static std::string wrap(std::string_view passphrase, std::string_view salt, int work_factor,
                          std::string_view file_key) {
    // The scrypt salt is the label followed by the salt from the stanza: 28 + 16 = 44 bytes. A
    // changed salt or work factor therefore gives another key.
    std::string label = "age-encryption.org/v1/scrypt" + std::string(salt);
    std::string key(32, '\0');
    if (!app_lib::security::age::scrypt(
            {bytes_of(passphrase), passphrase.size()}, {bytes_of(label), label.size()}, work_factor,
            {reinterpret_cast<unsigned char*>(key.data()), key.size()})) {
      throw std::runtime_error("scrypt could not run");
    }
    // The format fixes this nonce at twelve zero bytes; the key differs with each salt. The result
    // is 16 + 16 = 32 bytes.
    return seal(key, std::string(12, '\0'), file_key);
  }

  const std::string& passphrase() const { return passphrase_; }
  const std::string& salt() const { return salt_; }
  const std::string& file_key() const { return file_key_; }
  const std::string& nonce() const { return nonce_; }
  int work_factor() const { return work_factor_; }
  std::string salt_text() const { return base64(salt_); }
  std::string work_factor_text() const { return std::to_string(work_factor_); }
  const std::string& body_text() const { return body_; }

  // Takes the arguments as text and checks nothing, so that malformed values can be put in their
  // place.
  std::string stanza(std::string_view salt, std::string_view work_factor,
                     std::string_view body) const {
    return fmt::format("-> scrypt {} {}\n{}\n", salt, work_factor, body);
  }
  std::string stanza() const { return stanza(salt_text(), work_factor_text(), body_); }

  // The MAC of the header up to and including its "---".
  std::string mac(std::string_view through_dashes) const {
    // The caller chooses the covered text. It normally ends in the three dashes, without the space
    // and the MAC after them, and one damage case leaves the dashes out on purpose.
    return hmac(hkdf(file_key_, "", "header"), through_dashes);
  }
  // The version line, `stanzas` and a MAC line that holds over them.
  std::string header(std::string_view stanzas, std::string_view version = kVersion) const {
    // The MAC is made over whatever version and stanzas were passed in, broken or not, so it
    // matches even in a malformed header.
    auto through_dashes = fmt::format("{}{}---", version, stanzas);
    return fmt::format("{} {}\n", through_dashes, base64(mac(through_dashes)));
  }
  std::string header() const { return header(stanza()); }

  std::string chunk(std::string_view plain, std::uint64_t counter, bool last) const {
    std::string nonce(12, '\0');
    // Bytes 0 to 10 hold the counter with the highest byte first. Counter 258 puts 2 in byte 10
    // and 1 in byte 9; once the counter is shifted down to zero, the rest are zeros.
    for (int i = 10; i >= 0; --i, counter >>= 8) {
      nonce[static_cast<std::size_t>(i)] = static_cast<char>(counter & 0xff);
    }
    // The last byte marks the final chunk. As part of the nonce it is covered by the tag, so a
    // chunk sealed with one flag does not open with the other.
    nonce[11] = last ? '\1' : '\0';
    return seal(payload_key_, nonce, plain);
  }
  // Full chunks, the last one flagged, as every writer cuts the payload.
  std::vector<std::string> chunks(std::string_view plain) const {
    std::vector<std::string> out;
    std::size_t offset = 0;
    std::uint64_t counter = 0;
    // The body runs at least once, so empty plaintext still gives one final chunk. Plaintext of
    // exactly 65536 bytes gives one flagged chunk and no empty one after it, and 132072 bytes give
    // chunks of 65536, 65536 and 1000 with counters 0, 1 and 2.
    do {
      auto size = std::min(kChunk, plain.size() - offset);
      out.push_back(chunk(plain.substr(offset, size), counter++, offset + size == plain.size()));
      offset += size;
    } while (offset < plain.size());
    return out;
  }
  // The nonce stands unencrypted before the chunks, since a reader needs it to derive the payload
  // key.
  std::string payload(std::string_view plain) const { return nonce_ + join(chunks(plain)); }
  std::string file(std::string_view plain) const { return header() + payload(plain); }

 private:
  std::string passphrase_;
  int work_factor_;
  // Bytes that encode to "+" and "/", so that the other alphabet can be tried.
  std::string salt_ = std::string("\xfb\xef\xbe\xff\xff\xff", 6) + "quavely-10";
  // The file key and the nonce are 16 bytes each, the sizes the format asks for. Being fixed, they
  // make the same arguments give the same files on each run.
  std::string file_key_ = "file key sixteen";
  std::string nonce_ = "payload nonce 16";
  std::string payload_key_;
  std::string body_;
};

}  // namespace

std::string plaintext(std::size_t size) {
  std::string out(size, '\0');
  // The i / 7 term keeps the pattern from repeating every 256 bytes, so that chunks differ from
  // one another. Byte 0 is 0, while byte 65536, the first of the second chunk, is 9362 & 0xff =
  // 146.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
  return out;
}

std::vector<std::size_t> sizes() {
  // The exact multiples of the chunk size matter most: their final chunk is full, and nothing may
  // follow it.
  return {0, 1000, kChunk, kChunk + 1000, 2 * kChunk, 2 * kChunk + 1000};
}

std::vector<File> intact(std::span<const unsigned char> passphrase, int work_factor) {
  // One Writer serves all sizes, so scrypt runs once and the files share one header.
  Writer w(passphrase, work_factor);
  std::vector<File> out;
  for (auto size : sizes()) {
    out.push_back({fmt::format("{}-byte plaintext", size), w.file(plaintext(size))});
  }
  return out;
}

// The cases follow the layout of a file, from the version line to trailing bytes. Each name says
// what is broken, for the failure message of the test that reads it. The work factor must leave
// room for one more, since a case raises it by 1.
std::vector<File> damaged(std::span<const unsigned char> passphrase, int work_factor) {
  Writer w(passphrase, work_factor);
  std::vector<File> out;
  auto add = [&](std::string name, std::string bytes, Fault fault = Fault::unreadable) {
    out.push_back({std::move(name), std::move(bytes), fault});
  };
  const auto small = plaintext(1000), full = plaintext(kChunk), two = plaintext(kChunk + 1000),
             three = plaintext(2 * kChunk + 1000);
  // A valid payload for the header cases, which leaves the header as the only reason to refuse
  // them.
  const auto payload = w.payload(small);
  const auto salt = w.salt_text(), factor = w.work_factor_text(), body = w.body_text();
  // The MAC is computed over the broken stanzas, so a reader that checked nothing but the MAC
  // would accept them.
  auto with_stanzas = [&](std::string name, std::string_view stanzas,
                          Fault fault = Fault::unreadable) {
    add(std::move(name), w.header(stanzas) + payload, fault);
  };

  // The version line.
  add("empty file", "");
  add("version line without its line feed", std::string(kVersion.substr(0, kVersion.size() - 1)));
  add("version line alone", std::string(kVersion));
  add("version 2", w.header(w.stanza(), "age-encryption.org/v2\n") + payload);
  add("version line ending in CR LF", w.header(w.stanza(), "age-encryption.org/v1\r\n") + payload);
  add("version line in capitals", w.header(w.stanza(), "AGE-ENCRYPTION.ORG/V1\n") + payload);
  add("a blank line before the version", "\n" + w.file(small));

  // Stanza lines.
  with_stanzas("no stanza", "");
  with_stanzas("arrow without its space", fmt::format("->scrypt {} {}\n{}\n", salt, factor, body));
  with_stanzas("two spaces after the arrow",
               fmt::format("->  scrypt {} {}\n{}\n", salt, factor, body));
  with_stanzas("two spaces between arguments",
               fmt::format("-> scrypt  {} {}\n{}\n", salt, factor, body));
  with_stanzas("a space after the last argument",
               fmt::format("-> scrypt {} {} \n{}\n", salt, factor, body));
  with_stanzas("stanza line ending in CR LF",
               fmt::format("-> scrypt {} {}\r\n{}\n", salt, factor, body));
  with_stanzas("arrow alone", fmt::format("-> \n{}\n", body));
  with_stanzas("scrypt without arguments", fmt::format("-> scrypt\n{}\n", body));
  with_stanzas("scrypt without a work factor", fmt::format("-> scrypt {}\n{}\n", salt, body));
  with_stanzas("scrypt with a fourth argument",
               fmt::format("-> scrypt {} {} 1\n{}\n", salt, factor, body));
  with_stanzas("recipient type in capitals",
               fmt::format("-> Scrypt {} {}\n{}\n", salt, factor, body));
  with_stanzas("another recipient alone",
               fmt::format("-> X25519 {}\n{}\n", base64(std::string(32, 'k')), body));
  // A scrypt stanza has to be the only one in its file, so a second stanza is an error wherever it
  // stands, even one of a type that readers would otherwise skip.
  with_stanzas("an unknown stanza before the scrypt one", "-> grease-9 a b\n\n" + w.stanza());
  with_stanzas("an unknown stanza after the scrypt one", w.stanza() + "-> grease-9 a b\n\n");
  with_stanzas("the scrypt stanza twice", w.stanza() + w.stanza());
  with_stanzas("a malformed stanza after the scrypt one", w.stanza() + "-> \n\n");

  // The work factor.
  for (std::string_view text : {"0", "01", "010", "24", "99", "100", "18446744073709551617", "-1",
                                "+9", "1a", "1.0", "0x9"}) {
    // The long number is 2^64 + 1, which a parser that ignores overflow would read as 1.
    // Well-formed values such as 24 and 99 must be refused for their size, before scrypt is run
    // with them.
    with_stanzas(fmt::format("work factor {}", text), w.stanza(salt, text, body));
  }
  // A valid number that leads to another key, so the body fails to open just as it does with a
  // wrong passphrase. That is why the fault changes to wrong_key.
  with_stanzas("a work factor other than the body's",
               w.stanza(salt, std::to_string(w.work_factor() + 1), body), Fault::wrong_key);

  // The salt.
  auto url_safe = salt;
  // The salt's first six bytes encode to four plus signs and four slashes, so this changes eight
  // characters, and the text cannot equal the standard form by chance.
  for (auto& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  const std::pair<std::string, std::string> salts[] = {
      {"a character outside base64", "!" + salt.substr(1)},
      {"15 bytes", base64(w.salt().substr(0, 15))},
      {"17 bytes", base64(w.salt() + '\0')},
      {"non-canonical base64", non_canonical(salt)},
      {"padded base64", salt + "=="},
      {"the URL-safe alphabet", url_safe},
  };
  for (const auto& [name, text] : salts) {
    with_stanzas(fmt::format("salt in {}", name), w.stanza(text, factor, body));
  }
  // Well-formed and of the right length, so it passes each check on its form and fails only when
  // the body is opened.
  with_stanzas("another salt than the body's", w.stanza(base64(flipped(w.salt())), factor, body),
               Fault::wrong_key);

  // The stanza body.
  auto wrapped = Writer::wrap(w.passphrase(), w.salt(), w.work_factor(), w.file_key());
  auto line = [&](std::string_view text) { return w.stanza(salt, factor, text); };
  // The sealed key is 32 bytes, or 43 characters. With 16 more bytes it is 48, which fills a line
  // of exactly 64 characters, the width at which the format expects another line to follow.
  const std::pair<std::string, std::string> bodies[] = {
      {"a character outside base64", "*" + body.substr(1)},
      {"31 bytes", base64(wrapped.substr(0, 31))},
      {"33 bytes", base64(wrapped + '\0')},
      {"non-canonical base64", non_canonical(body)},
      {"padded base64", body + "="},
      {"a leading space", " " + body},
      {"two lines", body.substr(0, 20) + "\n" + body.substr(20)},
      // A full 64-column line says more lines follow; here the MAC line does.
      {"a full line without the final short one", base64(wrapped + std::string(16, 'x'))},
      {"a full line and an empty one", base64(wrapped + std::string(16, 'x')) + "\n"},
      {"an empty line after it", body + "\n"},
  };
  for (const auto& [name, text] : bodies) {
    with_stanzas(fmt::format("stanza body in {}", name), line(text));
  }
  with_stanzas("no stanza body", fmt::format("-> scrypt {} {}\n", salt, factor));
  // From here the text is valid base64 of 32 bytes, so only the tag can show that something is
  // wrong.
  with_stanzas("a stanza body with a flipped bit", line(base64(flipped(wrapped))),
               Fault::wrong_key);
  with_stanzas(
      "a stanza body of another passphrase",
      line(base64(Writer::wrap(w.passphrase() + "!", w.salt(), w.work_factor(), w.file_key()))),
      Fault::wrong_key);
  // It opens, but the MAC was made with the file key it should hold.
  with_stanzas(
      "a stanza body holding another file key",
      line(base64(Writer::wrap(w.passphrase(), w.salt(), w.work_factor(), flipped(w.file_key())))));

  // The MAC line.
  const auto stanzas = std::string(kVersion) + w.stanza();
  // The right MAC for these stanzas. The cases below join the line by hand, because header() can
  // only write a correct one.
  const auto mac = base64(w.mac(stanzas + "---"));
  const std::pair<std::string, std::string> macs[] = {
      {"missing, the file ending after the stanza", ""},
      {"missing, the payload after the stanza", w.nonce() + join(w.chunks(small))},
      {"dashes alone", "---\n" + payload},
      {"without the space", "---" + mac + "\n" + payload},
      {"with two spaces", "---  " + mac + "\n" + payload},
      {"with a space after the MAC", "--- " + mac + " \n" + payload},
      {"ending in CR LF", "--- " + mac + "\r\n" + payload},
      {"without its line feed", "--- " + mac + payload},
      {"four dashes", "---- " + mac + "\n" + payload},
      {"wrong", "--- " + base64(flipped(w.mac(stanzas + "---"))) + "\n" + payload},
      {"over the header without its dashes", "--- " + base64(w.mac(stanzas)) + "\n" + payload},
      {"of 31 bytes", "--- " + base64(w.mac(stanzas + "---").substr(0, 31)) + "\n" + payload},
      {"of 33 bytes", "--- " + base64(w.mac(stanzas + "---") + '\0') + "\n" + payload},
      {"in non-canonical base64", "--- " + non_canonical(mac) + "\n" + payload},
      {"in padded base64", "--- " + mac + "=\n" + payload},
  };
  for (const auto& [name, rest] : macs) add(fmt::format("MAC line {}", name), stanzas + rest);

  // The payload: each file cut at every line and chunk boundary, and just past it.
  // A payload ending 1 to 15 bytes past a full chunk leaves a last piece too
  // short for its tag.
  const auto header = w.header();
  for (auto size : sizes()) {
    auto file = w.file(plaintext(size));
    std::vector<std::pair<std::string, std::size_t>> boundaries;
    // The header is the same for all sizes, so cutting inside it is done for one size only.
    if (size == 0) {
      // Each boundary lies one past a line feed, so a cut there keeps complete lines. The
      // increment moves the search beyond the line feed just found.
      for (std::size_t at = 0; (at = header.find('\n', at)) != std::string::npos; ++at) {
        boundaries.emplace_back(fmt::format("header line end {}", at), at + 1);
      }
    }
    boundaries.emplace_back("the header's end", header.size());
    boundaries.emplace_back("the nonce's end", header.size() + w.nonce().size());
    // Chunk n ends at the header size + 16 + n * 65552. The file's own end is left out, as a cut
    // there removes nothing: three chunks give two boundaries, and a single chunk gives none.
    for (std::size_t end = header.size() + w.nonce().size() + kChunk + kTag, n = 1;
         end < file.size(); end += kChunk + kTag, ++n) {
      boundaries.emplace_back(fmt::format("the end of chunk {}", n), end);
    }
    std::set<std::size_t> cuts;
    for (const auto& [where, at] : boundaries) {
      // 16 is the length of both the nonce and the tag, so these offsets end just before, at and
      // just after either of them.
      for (std::size_t past : {0, 1, 8, 15, 16, 17}) {
        // Keeps real cuts only, and each of them once: 16 past the header's end is the same place
        // as the nonce's end. With empty plaintext, 15 past the nonce is still a cut, but 16 past
        // it is the whole file.
        if (at + past < file.size() && cuts.insert(at + past).second) {
          add(fmt::format("{}-byte plaintext cut at {} + {}", size, where, past),
              file.substr(0, at + past));
        }
      }
    }
  }

  // Final chunks missing, early or doubled, chunks out of order.
  auto chunked = [&](std::string name, std::vector<std::string> chunks) {
    // The chunks are sealed with the right key behind a valid header, so the fault lies in their
    // flags, counters, order or number.
    add(std::move(name), header + w.nonce() + join(chunks));
  };
  // A byte of the plaintext depends only on its index, so this is also the first chunk of the
  // two-chunk plaintext.
  auto first = full.substr(0, kChunk);
  chunked("a short chunk not flagged final", {w.chunk(small, 0, false)});
  chunked("a full chunk not flagged final", {w.chunk(full, 0, false)});
  chunked("two chunks, neither flagged final",
          {w.chunk(first, 0, false), w.chunk(two.substr(kChunk), 1, false)});
  chunked("a final chunk flagged too early, then a final one",
          {w.chunk(first, 0, true), w.chunk(two.substr(kChunk), 1, true)});
  chunked("a final chunk flagged too early, then another",
          {w.chunk(first, 0, true), w.chunk(two.substr(kChunk), 1, false)});
  // Only empty plaintext may have an empty final chunk; here the full chunk should have carried
  // the flag. Both chunks open, so a reader has to check for this itself.
  chunked("an empty final chunk after a full one", {w.chunk(full, 0, false), w.chunk("", 1, true)});
  chunked("an empty final chunk after the final one",
          {w.chunk(small, 0, true), w.chunk("", 1, true)});
  // The copy is sealed anew under counter 1 and would open there, so it is the data after a final
  // chunk that must be refused. The next case repeats the bytes sealed under counter 0, which do
  // not open in second place.
  chunked("the final chunk doubled", {w.chunk(small, 0, true), w.chunk(small, 1, true)});
  chunked("the final chunk repeated as it is", {w.chunk(small, 0, true), w.chunk(small, 0, true)});
  chunked("a short chunk before the final one",
          {w.chunk(small, 0, false), w.chunk(small, 1, true)});
  // The second chunk is sealed under 2, while its position calls for 1.
  chunked("a counter that skips one", {w.chunk(full, 0, false), w.chunk(small, 2, true)});
  chunked("a counter from one", {w.chunk(small, 1, true)});
  auto swapped = w.chunks(three);
  std::swap(swapped[0], swapped[1]);
  chunked("the first two of three chunks swapped", swapped);
  auto dropped = w.chunks(three);
  // The last chunk keeps counter 2 but now stands second. Its final flag is genuine, so only the
  // counter gives the gap away.
  dropped.erase(dropped.begin() + 1);
  chunked("the middle of three chunks dropped", dropped);
  // The header MAC does not cover the nonce, so the header still verifies. The changed nonce gives
  // another payload key, and the first chunk fails to open.
  add("the payload under another nonce", header + flipped(w.nonce()) + join(w.chunks(small)));

  // Trailing bytes.
  for (std::size_t extra : {1, 15, 16, 17}) {
    // After the short last chunk of the small and the two-chunk plaintext, the extra bytes run
    // into that chunk and spoil its tag. After the full chunk they form a separate piece: shorter
    // than a tag at 1 and 15 bytes, and exactly a tag or just over at 16 and 17.
    for (const auto& plain : {small, full, two}) {
      add(fmt::format("{}-byte plaintext with {} trailing bytes", plain.size(), extra),
          w.file(plain) + std::string(extra, '\0'));
    }
  }
  add("a line feed after the file", w.file(small) + "\n");
  // Both halves are valid on their own, so a reader that stopped after the first final chunk would
  // accept this.
  add("a second file after the file", w.file(small) + w.file(small));
  return out;
}

}  // namespace test::age_files
