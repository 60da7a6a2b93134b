/*
 * Checks a vault at three layers: client records to plain bytes (serialize, deserialize), those
 * bytes to a sealed image (encode, decode, built on age encrypt and decrypt), and that image to
 * disk (save, open). with_token builds the small state that many tests seal, and describe turns a
 * state into text so that two can be compared. Tests that touch the disk work in a test::TempDir
 * of their own. The age layer is also checked against the age command line tool, so a shell,
 * script, xargs and age must be available where the tests run.
 */
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "security/age.hpp"
#include "security/vault_file.hpp"
#include "support/age_files.hpp"
#include "support/fixtures.hpp"

namespace {

namespace age = app_lib::security::age;
namespace age_files = test::age_files;
namespace vault = app_lib::security::vault;
namespace fs = std::filesystem;

// Work factor of files that tests open many times; the written default is checked apart.
constexpr int kQuick = 10;

// The span borrows the text, which has to outlive it. A temporary passed straight into a call is
// fine, as it lives until the whole expression ends.
std::span<const unsigned char> bytes_of(std::string_view text) {
  return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

std::array<unsigned char, 32> key_of(unsigned char fill) {
  std::array<unsigned char, 32> key{};
  key.fill(fill);
  return key;
}

// One client with one record that has no expiry. The creation time is fixed, nanoseconds included,
// so offsets into the serialised form can be counted by hand.
vault::State with_token(std::string_view token) {
  vault::State state;
  vault::Client client;
  client.id = vault::client_id("quavely-client");
  client.store.created = {1700000000, 123456789};
  client.store.records.emplace("auth_token",
                               vault::Record{app_lib::security::SecretBytes(token), std::nullopt});
  state.clients.push_back(std::move(client));
  return state;
}

// Clients, records and times, compared field by field.
std::string describe(const vault::State& state) {
  // For with_token("tok") this gives the id in hex, then " created 1700000000.123456789
  // [auth_token=tok];". The scan fields contribute their presence alone, and an expiry its
  // seconds.
  std::string out;
  for (const auto& c : state.clients) {
    for (auto b : c.id) out += fmt::format("{:02x}", b);
    out += fmt::format(" created {}.{}", c.store.created.seconds, c.store.created.nanos);
    out += c.store.scan_interval ? " scan-interval" : "";
    out += c.store.last_scan ? " last-scan" : "";
    for (const auto& [key, record] : c.store.records) {
      out += fmt::format(" [{}={}{}]", key, record.value.view(),
                         record.expires ? fmt::format(" until {}", record.expires->seconds) : "");
    }
    out += ";";
  }
  return out;
}

// Returns what the command printed on standard output. pclose gives 0 when the shell exits with 0;
// another status fails the test but lets it go on, so the caller still gets the output.
std::string run(const std::string& command) {
  std::FILE* pipe = ::popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe))
    out.append(buffer.data(), n);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return out;
}

// The age tool reads a passphrase only from a terminal; `script` gives it one.
std::string age_command(const std::string& args, const std::string& typed) {
  // printf turns the backslash-n in typed into the Enter key at the prompt. With -e script exits
  // with the status of age, and as the last command of the pipe it sets the status of the line.
  // Both arguments are pasted in unescaped, so quotes in them, or percent signs in typed, would
  // change the command.
  return "printf '" + typed + "' | script -qec \"age " + args + "\" /dev/null >/dev/null 2>&1";
}

std::string age_tool(const std::string& args, const std::string& typed) {
  return run(age_command(args, typed));
}

TEST(VaultClientId, IsTheHmacSha512OfTheNameKeyedWithItself) {
  std::string hex;
  for (auto b : vault::client_id("quavely-client")) hex += fmt::format("{:02x}", b);
  EXPECT_EQ(hex, "681b6c85585f3bd52e3c98a46cb7fd2f9dce1649f6b6f804");  // openssl dgst -hmac
}

// The expected bytes are put together by hand, so a change of field order or width shows up even
// if serialize and deserialize still agree with each other.
TEST(VaultState, SerialisesLittleEndianWithLengthsAndOptionalTimes) {
  auto state = with_token("tok");
  state.clients[0].store.records["auth_token"].expires = vault::Timestamp{2, 3};
  auto bytes = vault::serialize(state);
  std::string expected;
  auto u64 = [&](std::uint64_t v) {
    // Least significant byte first: 10 comes out as 0a and seven zero bytes, 1700000000 as 00 f1
    // 53 65 and four zero bytes.
    for (int i = 0; i < 8; ++i) expected += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) expected += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  u64(1);
  expected.append(reinterpret_cast<const char*>(state.clients[0].id.data()), 24);
  // Two zero counts, which the malformed cases below call vault keys and vaults; a 1 in either is
  // refused there.
  u64(0);
  u64(0);
  u64(1);
  u64(10);
  expected += "auth_token";
  u64(3);
  expected += "tok";
  expected += '\1';
  u64(2);
  u32(3);
  // The creation time is required and has no flag of its own. The zero flags on either side of it
  // are optional fields that with_token leaves unset.
  expected += '\0';
  u64(1700000000);
  u32(123456789);
  expected += '\0';
  EXPECT_EQ(std::string(bytes.view()), expected);

  auto back = vault::deserialize(bytes.bytes());
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(describe(*back), describe(state));
}

TEST(VaultState, RefusesMalformedStates) {
  auto good = std::string(vault::serialize(with_token("tok")).view());
  auto at = [&](std::size_t pos, char c) {
    auto s = good;
    s[pos] = c;
    return s;
  };
  // The good state is 100 bytes long. 8 + 24 skips the client count and the id, and three more
  // counts lead to the key length at 56, where 0x7f announces 127 bytes when 36 are left. The last
  // byte is an optional flag; the one before it is the high byte of the nanoseconds, so 0x7f lifts
  // 123456789 to 2136722709, past 999999999.
  const std::pair<const char*, std::string> cases[] = {
      {"trailing byte", good + '\0'},
      {"truncated", good.substr(0, good.size() - 1)},
      {"vault keys present", at(8 + 24, '\1')},
      {"vaults present", at(8 + 24 + 8, '\1')},
      {"key longer than the rest", at(8 + 24 + 24, '\x7f')},
      {"optional flag 2", at(good.size() - 1, '\2')},
      {"nanoseconds out of range", at(good.size() - 2, '\x7f')},
      {"two clients announced", at(0, '\2')},
  };
  for (const auto& [name, bytes] : cases) {
    auto state = vault::deserialize(bytes_of(bytes));
    EXPECT_FALSE(state) << name;
  }
}

// A first start has no file, and open answers with no clients instead of an error. The test does
// not make the data folder, so saving has to work without an existing parent.
TEST(VaultFile, MissingFileIsAnEmptyVaultAndSavesToAValidFile) {
  test::TempDir dir;
  auto path = dir.path() / "data" / "vault.hold";
  auto key = key_of(7);
  auto empty = vault::open(path, key);
  ASSERT_TRUE(empty) << empty.error().message;
  EXPECT_TRUE(empty->clients.empty());
  ASSERT_TRUE(vault::save(path, *empty, key, kQuick));
  auto file = test::read_file(path);
  EXPECT_GE(file.size(), vault::kMinimumFileSize);
  // The explicit length 7 keeps the trailing zero byte, which a plain C string would drop. The two
  // bytes after PARTI are version 3, low byte first.
  EXPECT_EQ(file.substr(0, 7), std::string("PARTI\x03\x00", 7));
  auto reopened = vault::open(path, key);
  ASSERT_TRUE(reopened) << reopened.error().message;
  EXPECT_TRUE(reopened->clients.empty());
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1);
}

TEST(VaultFile, TwoSavesDifferButOpenToTheSameState) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  auto key = key_of(7);
  auto state = with_token("token-\xC3\xA9");
  ASSERT_TRUE(vault::save(path, state, key));  // the default work factor
  // Kept in memory because the next save replaces the file on disk; decode then opens both copies.
  auto first = test::read_file(path);
  EXPECT_NE(first.find("\n-> scrypt "), std::string::npos);
  EXPECT_NE(first.find(" 19\n"), std::string::npos);
  ASSERT_TRUE(vault::save(path, state, key));
  auto second = test::read_file(path);
  EXPECT_NE(first, second);
  for (const auto& file : {first, second}) {
    auto opened = vault::decode(file, key);
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(describe(*opened), describe(state));
  }
}

// The fault tells the refusals apart: wrong_key for a sound file sealed with another key,
// unreadable for a damaged or foreign one, other when the path cannot be read. The file must stay
// byte for byte as it was, since the right key may still open it later.
TEST(VaultFile, RefusesShortForeignAndOtherKeyFilesAndKeepsThem) {
  test::TempDir dir;
  auto key = key_of(7);
  auto good = *vault::encode(with_token("tok"), key, kQuick);
  // Overwrites in place and keeps the length, so a case cannot fail the size check by accident.
  auto with = [&](std::size_t pos, std::string_view bytes) {
    auto s = good;
    s.replace(pos, bytes.size(), bytes);
    return s;
  };
  using app_lib::security::Fault;
  struct Case {
    const char* name;
    std::string file;
    std::array<unsigned char, 32> key;
    std::string error;  // the start of the error
    Fault fault;
  };
  // 172 and 173 bytes lie on either side of the minimum: the first is refused for its length, the
  // second gets as far as decryption. The version is read low byte first, so 00 03 means 3 * 256 =
  // 768. The work factor is found as text at the end of the scrypt line, and 24 has as many digits
  // as 10, so the line keeps its shape.
  const Case cases[] = {
      {"172 bytes", good.substr(0, 172), key, "vault file is too short (172 bytes)",
       Fault::unreadable},
      {"173 bytes", good.substr(0, 173), key, "vault file cannot be decrypted", Fault::unreadable},
      {"other magic", with(0, "PARTY"), key, "vault file has no PARTI header", Fault::unreadable},
      {"version 2", with(5, std::string("\x02\x00", 2)), key,
       "vault file version 2 is not supported", Fault::unreadable},
      {"version read big-endian", with(5, std::string("\x00\x03", 2)), key,
       "vault file version 768 is not supported", Fault::unreadable},
      {"other key", good, key_of(8),
       "vault file cannot be decrypted (wrong password or damaged file): age file: wrong "
       "passphrase",
       Fault::wrong_key},
      {"work factor above 23", with(good.find(" 10\n"), " 24\n"), key,
       "vault file cannot be decrypted", Fault::unreadable},
      {"not a file", "", key, "cannot read", Fault::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = dir.path() / "vault.hold";
    fs::remove_all(path);
    // An empty image marks the case where a folder sits at the path instead of a file.
    if (c.file.empty()) {
      fs::create_directories(path);
    } else {
      test::write_file(path, c.file);
    }
    auto opened = vault::open(path, c.key);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message.starts_with(c.error)) << opened.error().message;
    EXPECT_EQ(opened.error().fault, c.fault) << opened.error().message;
    if (!c.file.empty()) {
      EXPECT_EQ(test::read_file(path), c.file);
    }
  }
  // The same missing file opens with a 32-byte key, so the key length is checked even when there
  // is nothing to decrypt.
  EXPECT_TRUE(vault::open(dir.path() / "absent", key_of(7)));
  auto short_key = vault::open(dir.path() / "absent", std::span(key).first(31));
  ASSERT_FALSE(short_key);
  EXPECT_EQ(short_key.error().message, "the vault key must be 32 bytes");
}

// The most memory the process has held so far.
std::size_t peak_memory() {
  // ru_maxrss is a high-water mark that freeing memory does not lower, so two readings around a
  // call show how far it raised the peak. Linux counts in KiB, hence the factor 1024.
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// A file grown past the bound (sparse: no byte of it is written here) is damaged,
// and refused without being read: neither it nor a copy of it comes into memory.
TEST(VaultFile, AFileBeyondTheBoundIsRefusedAsDamagedBeforeItIsRead) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  auto key = key_of(7);
  auto good = *vault::encode(with_token("tok"), key, kQuick);
  for (std::uintmax_t size :
       {std::uintmax_t{vault::kMaximumFileSize + 1}, std::uintmax_t{1} << 30}) {
    SCOPED_TRACE(size);
    test::write_file(path, good);
    // The valid vault stays at the head and the added part reads as zeros, so the length is what
    // gets the file refused.
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    auto before = peak_memory();
    auto opened = vault::open(path, key);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().fault, app_lib::security::Fault::unreadable);
    EXPECT_EQ(opened.error().message, fmt::format("vault file is too large ({} bytes)", size));
    EXPECT_LT(peak_memory() - before, std::size_t{64} << 20);
    EXPECT_EQ(fs::file_size(path), size);
    std::string head(good.size(), '\0');
    std::ifstream(path, std::ios::binary)
        .read(head.data(), static_cast<std::streamsize>(head.size()));
    EXPECT_EQ(head, good);
  }
}

// The writer stops at the reader's bound: its largest file opens, and a state one
// byte larger is refused before anything is replaced.
TEST(VaultFile, TheLargestFileTheWriterMakesStaysReadable) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  auto key = key_of(7);
  // Token bytes that no compression shrinks, the same at every run.
  std::mt19937 random(7);
  // As long as the largest file allowed, so a token made of all of it cannot fit once the headers
  // are added. That gives the search below its refused end.
  std::string noise(vault::kMaximumFileSize, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  auto token = [&](std::size_t size) {
    return with_token(std::string_view(noise).substr(0, size));
  };
  std::size_t fits = 0, refused = noise.size();
  ASSERT_TRUE(vault::encode(token(fits), key, kQuick));
  ASSERT_FALSE(vault::encode(token(refused), key, kQuick));
  // A token of fits bytes encodes and one of refused bytes does not; both ends were asserted, and
  // the loop keeps it so until they are neighbours. The conditional picks the bound to move: with
  // fits 4 and refused 8, a token of 6 that encodes moves fits to 6, and 7 is tried next.
  while (refused - fits > 1) {
    auto middle = (fits + refused) / 2;
    (vault::encode(token(middle), key, kQuick) ? fits : refused) = middle;
  }

  ASSERT_TRUE(vault::save(path, token(fits), key, kQuick));
  const auto written = test::read_file(path);
  // One byte more of token adds a few bytes of file: the writer's limit is the bound itself.
  EXPECT_LE(written.size(), vault::kMaximumFileSize);
  EXPECT_GT(written.size(), vault::kMaximumFileSize - 64);
  auto opened = vault::open(path, key);
  ASSERT_TRUE(opened) << opened.error().message;
  ASSERT_EQ(opened->clients.size(), 1u);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print the whole token.
  EXPECT_TRUE(opened->clients[0].store.records.at("auth_token").value.view() ==
              noise.substr(0, fits));

  // refused is now fits + 1. The save has to fail before it replaces anything, so the vault
  // written above is still there, alone in its folder.
  auto saved = vault::save(path, token(refused), key, kQuick);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().fault, app_lib::security::Fault::other);
  EXPECT_TRUE(saved.error().message.starts_with("vault state too large")) << saved.error().message;
  EXPECT_TRUE(test::read_file(path) == written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// Every offset is tried, from the magic to the last sealed byte, so the reader may not ignore a
// single one. Mask 0x01 changes one bit, 0xff all eight. Two decodes per byte are why the low work
// factor is used here.
TEST(VaultFile, AnySingleFlippedByteFailsTheOpen) {
  auto key = key_of(7);
  auto good = *vault::encode(with_token("tok"), key, kQuick);
  ASSERT_TRUE(vault::decode(good, key));
  for (unsigned char mask : {0x01, 0xff}) {
    for (std::size_t i = 0; i < good.size(); ++i) {
      auto bad = good;
      bad[i] = static_cast<char>(bad[i] ^ mask);
      EXPECT_FALSE(vault::decode(bad, key)) << "byte " << i << " mask " << int(mask);
    }
  }
}

TEST(VaultFile, AFailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  auto key = key_of(7);
  fs::create_directories(path / "inside");  // a folder that rename cannot replace
  // The save fails at the point of replacing. The one entry left is the folder that was in the
  // way, so the temporary file is gone.
  auto saved = vault::save(path, with_token("tok"), key, kQuick);
  ASSERT_FALSE(saved);
  EXPECT_TRUE(saved.error().message.starts_with("cannot replace")) << saved.error().message;
  EXPECT_TRUE(fs::exists(path / "inside"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(VaultFile, IsWrittenForTheUserAloneAndReplacesAMoreOpenFile) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  test::write_file(path, "an older file");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  // With umask 022 an ordinary new file would get mode 0644, which the old file has too, so 0600
  // at the end can come from neither. The mask belongs to the whole process and is put back before
  // the asserts, because an assert that fails leaves the test at once.
  auto mask = ::umask(022);
  auto saved = vault::save(path, with_token("tok"), key_of(7), kQuick);
  ::umask(mask);
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// A scrypt that never gets its memory, as on a machine under pressure.
bool no_memory(std::span<const unsigned char>, std::span<const unsigned char>, int,
               std::span<unsigned char>) {
  return false;
}

// Running out of memory must not look like a wrong key or a damaged file, so it has a fault of its
// own. scrypt needs 128 * r * N bytes: with r = 8, N = 2^10 takes 1 MiB and N = 2^19 takes 512
// MiB.
TEST(VaultFile, AKeyThatCannotBeDerivedSaysSoAndNothingOfTheFile) {
  test::TempDir dir;
  auto path = dir.path() / "vault.hold";
  auto key = key_of(7);
  ASSERT_TRUE(vault::save(path, with_token("tok"), key, kQuick));
  auto written = test::read_file(path);
  const std::string expected =
      "not enough memory or resources: scrypt of work factor 10 could not get its 1 MiB";

  auto opened = vault::open(path, key, app_lib::security::age::kMaxWorkFactor, no_memory);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().fault, app_lib::security::Fault::no_resources);
  EXPECT_EQ(opened.error().message, expected);
  auto saved = vault::save(path, with_token("new"), key, kQuick, no_memory);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().fault, app_lib::security::Fault::no_resources);
  EXPECT_EQ(saved.error().message, expected);
  EXPECT_EQ(test::read_file(path), written);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  auto sealed = app_lib::security::age::encrypt(bytes_of("x"), key, 19, no_memory);
  ASSERT_FALSE(sealed);
  EXPECT_TRUE(sealed.error().message.ends_with("work factor 19 could not get its 512 MiB"));
}

// The payload sizes cover an empty payload, exactly one full chunk and three chunks.
// With a derivation that ignores the salt, the same wrapping key seals every file
// key under the same zero nonce: different bodies mean different file keys.
TEST(AgeLayer, EverySaveDrawsAFreshSaltAndFileKey) {
  auto fixed = [](std::span<const unsigned char>, std::span<const unsigned char>, int,
                  std::span<unsigned char> out) {
    std::ranges::fill(out, 0x42);
    return true;
  };
  std::set<std::string> salts, bodies;
  for (int i = 0; i < 3; ++i) {
    auto sealed =
        app_lib::security::age::encrypt(bytes_of("same"), bytes_of("same"), kQuick, fixed);
    ASSERT_TRUE(sealed) << sealed.error().message;
    // The scrypt line holds the salt and work factor, the line after it the wrapped file key. If
    // the stanza starts at 0 and its line is 14 long, the body starts at 15; with the next newline
    // at 19 it has 19 - 14 - 1 = 4 characters.
    auto stanza = sealed->find("-> scrypt ");
    ASSERT_NE(stanza, std::string::npos);
    auto line_end = sealed->find('\n', stanza);
    salts.insert(sealed->substr(stanza, line_end - stanza));
    bodies.insert(sealed->substr(line_end + 1, sealed->find('\n', line_end + 1) - line_end - 1));
  }
  EXPECT_EQ(salts.size(), 3u);
  EXPECT_EQ(bodies.size(), 3u);
}

TEST(AgeLayer, OpensInTheAgeToolAndOpensWhatTheAgeToolWrote) {
  test::TempDir dir;
  const std::string passphrase = "correct horse battery staple";
  for (std::size_t size : {std::size_t{0}, std::size_t{65536}, std::size_t{150001}}) {
    SCOPED_TRACE(size);
    std::string plain(size, '\0');
    // age seals a payload in chunks of 65536 bytes, and i / 7 keeps the pattern from repeating at
    // that distance: byte 0 is 0x00, byte 65536 is 0x92. Chunks in the wrong order would show.
    for (std::size_t i = 0; i < size; ++i) plain[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    auto ours = dir.path() / "ours.age", theirs = dir.path() / "theirs.age";
    auto out = dir.path() / "out", in = dir.path() / "in";

    auto sealed = app_lib::security::age::encrypt(bytes_of(plain), bytes_of(passphrase), kQuick);
    ASSERT_TRUE(sealed) << sealed.error().message;
    test::write_file(ours, *sealed);
    // Clears the output of the round before, so an old file cannot pass for a fresh result.
    fs::remove(out);
    age_tool("-d -o " + out.string() + " " + ours.string(), passphrase + "\\n");
    EXPECT_EQ(test::read_file(out), plain);

    test::write_file(in, plain);
    fs::remove(theirs);
    // With -p the tool asks for the passphrase and then for its confirmation, so it is typed
    // twice.
    age_tool("-p -o " + theirs.string() + " " + in.string(),
             passphrase + "\\n" + passphrase + "\\n");
    auto opened = app_lib::security::age::decrypt(test::read_file(theirs), bytes_of(passphrase));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_EQ(std::string(opened->view()), plain);
    EXPECT_FALSE(
        app_lib::security::age::decrypt(test::read_file(theirs), bytes_of(passphrase + "!")));
  }
}

// 32 bytes, so also a vault key, that the age tool can be given at its prompt.
constexpr std::string_view kTyped = "thirty-two bytes of passphrase!!";

// Our reader and the age tool open the hand-written files of every size, so the
// damaged ones below differ from a valid file only where they are broken.
TEST(AgeLayer, OpensFilesOfEverySizeWrittenByHand) {
  test::TempDir dir;
  auto sizes = age_files::sizes();
  // Both lists run in the same order, so sizes[i] gives the plaintext of files[i]; the assert on
  // their lengths guards the indexing.
  auto files = age_files::intact(bytes_of(kTyped), kQuick);
  ASSERT_EQ(files.size(), sizes.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    auto plain = age_files::plaintext(sizes[i]);
    auto opened = age::decrypt(files[i].bytes, bytes_of(kTyped));
    ASSERT_TRUE(opened) << opened.error().message;
    EXPECT_TRUE(opened->view() == plain);
    auto in = dir.path() / "in.age", out = dir.path() / "out";
    test::write_file(in, files[i].bytes);
    fs::remove(out);
    age_tool("-d -o " + out.string() + " " + in.string(), std::string(kTyped) + "\\n");
    EXPECT_TRUE(test::read_file(out) == plain);
  }
}

// Every shape of damage the format defines, also those our writer never makes:
// each fails as a vault error, the same at the vault file's layer, and gives no
// plaintext. A payload ending a few bytes past a full chunk once made the reader
// write past its plaintext buffer.
TEST(AgeLayer, RefusesEveryDamagedFileWithAVaultError) {
  for (const auto& file : age_files::damaged(bytes_of(kTyped), kQuick)) {
    SCOPED_TRACE(file.name);
    auto opened = age::decrypt(file.bytes, bytes_of(kTyped));
    ASSERT_FALSE(opened) << "opened to " << opened->size() << " bytes";
    EXPECT_EQ(opened.error().fault, file.fault) << opened.error().message;
    EXPECT_TRUE(opened.error().message.starts_with("age file: ")) << opened.error().message;

    // With a vault header in front the same damage is met one layer up, where kTyped serves as the
    // vault key.
    auto decoded = vault::decode(std::string("PARTI\x03\x00", 7) + file.bytes, bytes_of(kTyped));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().fault, file.fault) << decoded.error().message;
    EXPECT_TRUE(decoded.error().message.starts_with("vault file")) << decoded.error().message;
  }
}

// The format's own tool refuses each of them too: the table holds no file that a
// correct reader opens.
TEST(AgeLayer, TheAgeToolRefusesEveryDamagedFileToo) {
  test::TempDir dir;
  auto files = age_files::damaged(bytes_of(kTyped), kQuick);
  for (std::size_t i = 0; i < files.size(); ++i) {
    test::write_file(dir.path() / fmt::format("{:03}.age", i), files[i].bytes);
  }
  // Each run waits on its terminal for a while, so they run side by side.
  test::write_file(
      dir.path() / "check.sh",
      age_command("-d -o $1.out $1", std::string(kTyped) + "\\n") + "\necho $? > $1.status\n");
  // check.sh gets one name as $1 and ends with an echo that succeeds, so a refusal by age does not
  // make xargs, and with it run, report a failure. The real status goes into the .status file.
  run("cd " + dir.path().string() + " && ls *.age | xargs -P 32 -n 1 sh check.sh");
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].name);
    auto status = test::read_file(dir.path() / fmt::format("{:03}.age.status", i));
    // Both checks are needed: an empty status differs from "0\n" as well, yet would mean that no
    // exit code was written.
    EXPECT_NE(status, "0\n");
    EXPECT_FALSE(status.empty());
  }
}

}  // namespace
