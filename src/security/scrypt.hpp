#pragma once

#include <cstdint>
#include <span>

// scrypt (RFC 7914) over a working area this module maps itself, so that it can
// ask the kernel for transparent huge pages: with 4 KiB pages a work factor of 19
// spends much of its time faulting in its 512 MiB.
namespace app_lib::security::scrypt {

// Derives `out` from `passphrase` and `salt` with cost `n` (a power of two above
// 1), block size `r` and parallelism `p`; false when the parameters are out of
// range or the 128 * r * n bytes of working memory cannot be had.
bool derive(std::span<const unsigned char> passphrase, std::span<const unsigned char> salt,
            std::uint64_t n, std::uint32_t r, std::uint32_t p, std::span<unsigned char> out);

}  // namespace app_lib::security::scrypt
