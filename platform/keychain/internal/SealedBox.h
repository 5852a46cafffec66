// The item store's value sealing: AES-256-GCM with a fresh 12-byte nonce per seal, the item's identity as
// associated data, stored as nonce || ciphertext || tag.
//
//   auto aad = itemAssociatedData("genp", group, service, account);
//   std::vector<std::uint8_t> box;
//   if (seal(key, aad, plain, &box) && open(key, aad, box, &plain)) ...
//
// Stateless; safe from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace keychain::detail {

inline constexpr std::size_t kKeySize = 32;
inline constexpr std::size_t kNonceSize = 12;
inline constexpr std::size_t kTagSize = 16;
using Key = std::array<std::uint8_t, kKeySize>;

// Each part as a 32-bit big-endian length followed by its bytes, so that no two identities give the same bytes.
std::vector<std::uint8_t> itemAssociatedData(std::string_view itemClass, std::string_view group,
                                             std::string_view service, std::string_view account);

// False only when the random source or the cipher fails.
bool seal(const Key& key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
          std::vector<std::uint8_t>* box);
// False when the box is too short or does not authenticate under this key and associated data; `plain` is then left
// untouched.
bool open(const Key& key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> box,
          std::vector<std::uint8_t>* plain);

} // namespace keychain::detail
