/*
 * Turns a vault state into the bytes of its file and back, and replaces or reads that file on
 * disk. Saving runs the state through serialisation, LZ4 compression and age encryption, then puts
 * the header in front; opening undoes these steps in reverse. The writing and reading sides must
 * agree field by field, since the serialised form carries no tags. Failures come back as Error
 * values, whose fault tells a bad file from a wrong key or a lack of resources.
 */
#include "security/vault_file.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <lz4.h>
#include <sodium.h>

#include "runtime/files.hpp"
#include "runtime/os_error.hpp"

namespace app_lib::security::vault {
namespace {

constexpr std::string_view kMagic = "PARTI";
constexpr std::uint16_t kVersion = 3;
constexpr std::size_t kHeader = kMagic.size() + 2;

// Counts in one pass and writes in the next, so the serialised records are
// only ever in one guarded buffer of the exact size.
class Writer {
 public:
  // A null `out` makes a counting pass: size_ advances but nothing is copied. Any other buffer
  // must hold as many bytes as that pass counted for the same state.
  explicit Writer(unsigned char* out) : out_(out) {}
  std::size_t size() const { return size_; }

  void bytes(const void* data, std::size_t size) {
    // An empty value may come with a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (out_ != nullptr && size != 0) std::memcpy(out_ + size_, data, size);
    size_ += size;
  }
  template <class T>
  void number(T value) {
    // Least significant byte first, whatever the host's order: the 32-bit value 0x01020304 is
    // written as 04 03 02 01.
    unsigned char le[sizeof(T)];
    for (std::size_t i = 0; i < sizeof(T); ++i)
      le[i] = static_cast<unsigned char>(value >> (8 * i));
    bytes(le, sizeof le);
  }
  void text(std::string_view value) {
    number<std::uint64_t>(value.size());
    bytes(value.data(), value.size());
  }
  void time(const Timestamp& t) {
    number(t.seconds);
    number(t.nanos);
  }
  // One flag byte, then 12 bytes of time only when it is set: an absent time takes 1 byte, a
  // present one 13.
  void optional_time(const std::optional<Timestamp>& t) {
    number<std::uint8_t>(t ? 1 : 0);
    if (t) time(*t);
  }

 private:
  unsigned char* out_;
  std::size_t size_ = 0;
};

// The field order here is the format: deserialize reads the same sequence, so a change on one side
// needs the same change on the other.
void write_state(Writer& w, const State& state) {
  w.number<std::uint64_t>(state.clients.size());
  for (const auto& client : state.clients) {
    w.bytes(client.id.data(), client.id.size());
    w.number<std::uint64_t>(0);  // vault keys: never written by this program
    w.number<std::uint64_t>(0);  // vaults: likewise
    w.number<std::uint64_t>(client.store.records.size());
    for (const auto& [key, record] : client.store.records) {
      w.text(key);
      w.text(record.value.view());
      w.optional_time(record.expires);
    }
    w.optional_time(client.store.scan_interval);
    w.time(client.store.created);
    w.optional_time(client.store.last_scan);
  }
}

class Reader {
 public:
  explicit Reader(std::span<const unsigned char> in) : in_(in) {}
  bool done() const { return pos_ == in_.size(); }
  std::size_t left() const { return in_.size() - pos_; }

  bool bytes(void* out, std::size_t size) {
    if (left() < size) return false;
    if (size != 0) std::memcpy(out, in_.data() + pos_, size);
    pos_ += size;
    return true;
  }
  // Checks nothing itself: call it only with a size that length() has just accepted, since subspan
  // past the end is undefined. The result points into the input.
  std::span<const unsigned char> take(std::size_t size) {
    auto out = in_.subspan(pos_, size);
    pos_ += size;
    return out;
  }
  template <class T>
  bool number(T& value) {
    unsigned char le[sizeof(T)];
    if (!bytes(le, sizeof le)) return false;
    value = 0;
    // T(le[i]) widens the byte before the shift; as a plain int, the shifts of 32 and more that a
    // 64-bit value needs would be undefined.
    for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<T>(T(le[i]) << (8 * i));
    return true;
  }
  // A byte string's length, never beyond what is left.
  bool length(std::uint64_t& size) { return number(size) && size <= left(); }
  bool time(Timestamp& t) {
    return number(t.seconds) && number(t.nanos) && t.nanos < 1'000'000'000;
  }
  bool optional_time(std::optional<Timestamp>& t) {
    std::uint8_t flag = 0;
    // Only 0 and 1 are valid flags. With 0, `t` keeps what it held, so callers pass an empty
    // optional.
    if (!number(flag) || flag > 1) return false;
    if (flag == 0) return true;
    t.emplace();
    return time(*t);
  }

 private:
  std::span<const unsigned char> in_;
  std::size_t pos_ = 0;
};

std::unexpected<Error> damaged(std::string_view what) {
  return std::unexpected(Error{Fault::unreadable, fmt::format("vault file is damaged: {}", what)});
}

std::unexpected<Error> other(std::string message) {
  return std::unexpected(Error{Fault::other, std::move(message)});
}

// An LZ4 block carries no length; the output grows up to LZ4's largest ratio.
std::expected<SecretBytes, Error> decompress(std::span<const unsigned char> block) {
  if (block.empty() || block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return damaged("bad compressed block");
  }
  const std::size_t most = block.size() * 255 + 16;
  // A negative result does not tell a short buffer from a broken block, so each failure retries
  // with four times the room until the bound is reached. A 100-byte block tries 656, 2,624, 10,496
  // and at last 25,516 bytes (100 * 255 + 16).
  for (std::size_t capacity = std::min<std::size_t>(most, block.size() * 4 + 256);;
       capacity = std::min(most, capacity * 4)) {
    if (capacity > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      return damaged("bad compressed block");
    }
    SecretBytes out(capacity);
    int size = LZ4_decompress_safe(reinterpret_cast<const char*>(block.data()),
                                   reinterpret_cast<char*>(out.data()),
                                   static_cast<int>(block.size()), static_cast<int>(capacity));
    if (size >= 0) return SecretBytes(out.bytes().first(static_cast<std::size_t>(size)));
    if (capacity == most) return damaged("bad compressed block");
  }
}

std::unexpected<Error> os_error(std::string_view what, const std::filesystem::path& path) {
  // Taken first, because the formatting below may change errno.
  int error = errno;
  return other(fmt::format("{} {}: {}", what, path.string(), runtime::os_error(error)));
}

std::expected<void, Error> check_key(std::span<const unsigned char> key) {
  if (key.size() != 32) return other("the vault key must be 32 bytes");
  return {};
}

}  // namespace

// The stepwise calls accept a key of any length, which libsodium's one-call form, fixed at 32
// bytes, does not. The same name always gives the same id.
ClientId client_id(std::string_view name) {
  std::array<unsigned char, crypto_auth_hmacsha512_BYTES> mac{};
  crypto_auth_hmacsha512_state state;
  auto bytes = reinterpret_cast<const unsigned char*>(name.data());
  crypto_auth_hmacsha512_init(&state, bytes, name.size());
  crypto_auth_hmacsha512_update(&state, bytes, name.size());
  crypto_auth_hmacsha512_final(&state, mac.data());
  ClientId id{};
  std::memcpy(id.data(), mac.data(), id.size());
  return id;
}

Timestamp now() {
  auto since = std::chrono::system_clock::now().time_since_epoch();
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  // Only the part below a whole second is left: 1.5 s gives 1 and 500,000,000, which stays under
  // the limit that Reader::time enforces.
  auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  return {static_cast<std::uint64_t>(seconds.count()), static_cast<std::uint32_t>(nanos.count())};
}

// Walks the state twice, first to count, then to fill a buffer of just that size. An empty state
// still gives 8 bytes, its zero client count.
SecretBytes serialize(const State& state) {
  Writer count(nullptr);
  write_state(count, state);
  SecretBytes out(count.size());
  Writer write(out.data());
  write_state(write, state);
  return out;
}

// Stops at the first field that does not fit and returns no partial state. Counts reserve no
// memory: one that is too large runs out of input and ends as damaged.
std::expected<State, Error> deserialize(std::span<const unsigned char> bytes) {
  Reader r(bytes);
  State state;
  std::uint64_t clients = 0;
  if (!r.number(clients)) return damaged("truncated state");
  for (std::uint64_t c = 0; c < clients; ++c) {
    Client client;
    std::uint64_t vault_keys = 0, vaults = 0, records = 0;
    if (!r.bytes(client.id.data(), client.id.size()) || !r.number(vault_keys) ||
        !r.number(vaults)) {
      return damaged("truncated client");
    }
    // This program never writes them, so their form is unknown here.
    if (vault_keys != 0 || vaults != 0) return damaged("a client holds encrypted vaults");
    if (!r.number(records)) return damaged("truncated record store");
    for (std::uint64_t i = 0; i < records; ++i) {
      std::uint64_t key_size = 0, value_size = 0;
      if (!r.length(key_size)) return damaged("truncated record");
      auto key = r.take(key_size);
      if (!r.length(value_size)) return damaged("truncated record");
      Record record{SecretBytes(r.take(value_size)), std::nullopt};
      if (!r.optional_time(record.expires)) return damaged("bad record expiry");
      // A key that occurs twice in a store keeps the record read last.
      client.store.records.insert_or_assign(
          std::string(reinterpret_cast<const char*>(key.data()), key.size()), std::move(record));
    }
    if (!r.optional_time(client.store.scan_interval) || !r.time(client.store.created) ||
        !r.optional_time(client.store.last_scan)) {
      return damaged("bad record store times");
    }
    state.clients.push_back(std::move(client));
  }
  if (!r.done()) return damaged("trailing bytes after the state");
  return state;
}

std::expected<std::string, Error> encode(const State& state, std::span<const unsigned char> key,
                                         int work_factor, const age::Scrypt& derive) {
  auto plain = serialize(state);
  if (plain.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) {
    return other("vault state too large");
  }
  // With LZ4_compressBound bytes of room, compression cannot fail for lack of space. The block
  // still holds the records unencrypted, hence the guarded buffer.
  SecretBytes block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(plain.size()))));
  int size = LZ4_compress_default(reinterpret_cast<const char*>(plain.data()),
                                  reinterpret_cast<char*>(block.data()),
                                  static_cast<int>(plain.size()), static_cast<int>(block.size()));
  if (size <= 0) return other("vault state could not be compressed");
  auto sealed =
      age::encrypt(block.bytes().first(static_cast<std::size_t>(size)), key, work_factor, derive);
  if (!sealed) return std::unexpected(sealed.error());
  std::string file(kMagic);
  file += static_cast<char>(kVersion & 0xff);
  file += static_cast<char>(kVersion >> 8);
  // `file` holds just the 7 header bytes here, so at most 262,144 - 7 = 262,137 bytes of age
  // output fit. Failing here means save has not yet touched the disk.
  if (file.size() + sealed->size() > kMaximumFileSize) {
    return other(fmt::format("vault state too large: its file would be {} bytes, more than {}",
                             file.size() + sealed->size(), kMaximumFileSize));
  }
  return file + *sealed;
}

std::expected<State, Error> decode_plaintext(std::span<const unsigned char> block) {
  auto plain = decompress(block);
  if (!plain) return std::unexpected(plain.error());
  return deserialize(plain->bytes());
}

std::expected<State, Error> decode(std::string_view file, std::span<const unsigned char> key,
                                   int max_work_factor, const age::Scrypt& derive) {
  auto unreadable = [](std::string message) {
    return std::unexpected(Error{Fault::unreadable, std::move(message)});
  };
  if (file.size() < kMinimumFileSize) {
    return unreadable(fmt::format("vault file is too short ({} bytes)", file.size()));
  }
  if (!file.starts_with(kMagic)) return unreadable("vault file has no PARTI header");
  // The casts keep a byte of 0x80 or more from turning negative and setting the high bits of the
  // version.
  auto version = static_cast<std::uint16_t>(static_cast<unsigned char>(file[5]) |
                                            (static_cast<unsigned char>(file[6]) << 8));
  if (version != kVersion) {
    return unreadable(fmt::format("vault file version {} is not supported", version));
  }
  auto block = age::decrypt(file.substr(kHeader), key, max_work_factor, derive);
  if (!block) {
    // A key that could not be derived says nothing of the file.
    if (block.error().fault == Fault::no_resources) return std::unexpected(block.error());
    // Keeps the fault that age reported, so a wrong key stays distinct from damage, and gives the
    // message the "vault file" start that callers look for.
    return std::unexpected(
        Error{block.error().fault, fmt::format("vault file cannot be decrypted (wrong password or "
                                               "damaged file): {}",
                                               block.error().message)});
  }
  return decode_plaintext(block->bytes());
}

std::expected<void, Error> save(const std::filesystem::path& path, const State& state,
                                std::span<const unsigned char> key, int work_factor,
                                const age::Scrypt& derive) {
  if (auto checked = check_key(key); !checked) return checked;
  auto file = encode(state, key, work_factor, derive);
  if (!file) return std::unexpected(file.error());
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return other(fmt::format("cannot create {}: {}", path.parent_path().string(), ec.message()));

  std::array<unsigned char, 6> random{};
  // Six random bytes give 12 hex digits, so each save tries its own name; O_EXCL below makes open
  // fail if that name exists.
  randombytes_buf(random.data(), random.size());
  std::string suffix = ".";
  for (auto b : random) suffix += fmt::format("{:02x}", b);
  auto temp = path;
  temp += suffix;

  // Like the store files: for the user alone.
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return os_error("cannot create", temp);
  // os_error has to run before close and unlink, which can overwrite errno.
  auto failed = [&](std::string_view what) {
    auto error = os_error(what, temp);
    ::close(fd);
    ::unlink(temp.c_str());
    return error;
  };
  // write may take only part of the data, so the loop goes on from `done`; a call interrupted by a
  // signal is repeated.
  for (std::size_t done = 0; done < file->size();) {
    auto n = ::write(fd, file->data() + done, file->size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed("cannot write");
    done += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, or a crash could leave `path` naming contents that never reached
  // the disk.
  if (::fsync(fd) != 0) return failed("cannot flush");
  // `failed` is not used here because it would close again: Linux has released the descriptor even
  // when close reports an error.
  if (::close(fd) != 0) {
    auto error = os_error("cannot close", temp);
    ::unlink(temp.c_str());
    return error;
  }
  // Both names share a folder, so rename can replace the file in one step: other processes see the
  // old contents or the new, not a mixture.
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    auto error = os_error("cannot replace", path);
    ::unlink(temp.c_str());
    return error;
  }
  // The rename itself reaches the disk with the folder.
  if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  // The new file is already in place by now, so a failed flush of the folder is not reported.
  return {};
}

std::expected<State, Error> open(const std::filesystem::path& path,
                                 std::span<const unsigned char> key, int max_work_factor,
                                 const age::Scrypt& derive) {
  if (auto checked = check_key(key); !checked) return std::unexpected(checked.error());
  // Measured before it is read: a huge file would be read whole, at every open.
  std::error_code ec;
  // An error from file_size, such as for a missing file, is passed over here; read_file then
  // settles whether the file is absent or cannot be read.
  if (auto size = std::filesystem::file_size(path, ec); !ec && size > kMaximumFileSize) {
    return std::unexpected(
        Error{Fault::unreadable, fmt::format("vault file is too large ({} bytes)", size)});
  }
  bool absent = false;
  auto file = runtime::read_file(path, absent);
  if (absent) return State{};
  if (!file) return other(file.error());
  return decode(*file, key, max_work_factor, derive);
}

}  // namespace app_lib::security::vault
