/*
 * Owns one libsodium allocation per object: the copying constructors delegate to the sized one,
 * moves hand the pointer over, and size zero keeps a null pointer with no allocation.
 */
#include "security/secret.hpp"

#include <cstring>
#include <new>
#include <utility>

#include <sodium.h>

namespace app_lib::security {

SecretBytes::SecretBytes(std::size_t size) : size_(size) {
  if (size == 0) return;
  if (sodium_init() < 0) throw std::bad_alloc();
  data_ = static_cast<unsigned char*>(sodium_malloc(size));
  if (data_ == nullptr) throw std::bad_alloc();
  // sodium_malloc fills new memory with a non-zero pattern, so the zero fill promised by the
  // header needs this.
  sodium_memzero(data_, size);
}

SecretBytes::SecretBytes(std::span<const unsigned char> bytes) : SecretBytes(bytes.size()) {
  if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
}

SecretBytes::SecretBytes(std::string_view text)
    : SecretBytes(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this check, a self-move would free the buffer it keeps.
  if (this != &other) {
    if (data_ != nullptr) sodium_free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// sodium_free wipes the bytes before it unmaps them.
SecretBytes::~SecretBytes() {
  if (data_ != nullptr) sodium_free(data_);
}

}  // namespace app_lib::security
