#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "security/vault_error.hpp"

// Age files (version 1, one scrypt stanza) written by hand, apart from the
// program's writer, so that each part of the format can be broken on its own:
// a damaged file keeps a valid header MAC and valid chunks everywhere else.
namespace test::age_files {

struct File {
  std::string name;
  std::string bytes;
  // Why a reader refuses it; unused for an intact file.
  app_lib::security::Fault fault = app_lib::security::Fault::unreadable;
};

// The plaintext of `size` bytes that these files hold.
std::string plaintext(std::size_t size);

// The plaintext sizes of the files below: no data, one short chunk, one full
// chunk, two and three chunks.
std::vector<std::size_t> sizes();

// One intact file per size, named by its size.
std::vector<File> intact(std::span<const unsigned char> passphrase, int work_factor);

// Files no reader may open: every header line, stanza argument and body, the
// MAC line, the nonce, every line and chunk boundary cut, final chunks missing,
// early or doubled, and trailing bytes.
std::vector<File> damaged(std::span<const unsigned char> passphrase, int work_factor);

}  // namespace test::age_files
