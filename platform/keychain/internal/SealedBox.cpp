/*
 * Seals and opens item values with AES-256-GCM through OpenSSL's EVP interface. seal draws a
 * random nonce, feeds the associated data and then the value, and packs nonce, ciphertext and tag
 * into one buffer; open splits that buffer the same way and checks the tag before handing anything
 * out. itemAssociatedData builds the associated data both calls must share, so a box opens only
 * under the identity it was sealed for. Each call makes its own cipher context, which the deleter
 * frees on every return.
 */
#include "platform/keychain/internal/SealedBox.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace keychain::detail {
namespace {

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

// The length goes first as four bytes, high byte first: "ab" becomes 00 00 00 02 'a' 'b'.
void appendPart(std::vector<std::uint8_t>& out, std::string_view part) {
  const auto size = static_cast<std::uint32_t>(part.size());
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(size >> shift));
  out.insert(out.end(), part.begin(), part.end());
}

// OpenSSL takes lengths as int, so larger sizes are refused before any cast.
bool fitsInt(std::size_t size) {
  return size <= static_cast<std::size_t>(std::numeric_limits<int>::max());
}

} // namespace

std::vector<std::uint8_t> itemAssociatedData(std::string_view itemClass, std::string_view group,
                                             std::string_view service, std::string_view account) {
  std::vector<std::uint8_t> out;
  // The 16 bytes are the four 4-byte length prefixes.
  out.reserve(16 + itemClass.size() + group.size() + service.size() + account.size());
  appendPart(out, itemClass);
  appendPart(out, group);
  appendPart(out, service);
  appendPart(out, account);
  return out;
}

bool seal(const Key& key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> plain,
          std::vector<std::uint8_t>* box) {
  if (!fitsInt(aad.size()) || !fitsInt(plain.size()))
    return false;
  // Sized once for the whole box: a 6-byte value gives 12 + 6 + 16 = 34 bytes.
  std::vector<std::uint8_t> out(kNonceSize + plain.size() + kTagSize);
  if (RAND_bytes(out.data(), static_cast<int>(kNonceSize)) != 1)
    return false;
  CipherContext context(EVP_CIPHER_CTX_new());
  int moved = 0;
  // The nonce just drawn into the first 12 bytes serves as the IV, matching GCM's default IV
  // length.
  if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), out.data()) != 1)
    return false;
  // With a null output pointer, this update takes the bytes as associated data only.
  if (!aad.empty() && EVP_EncryptUpdate(context.get(), nullptr, &moved, aad.data(), static_cast<int>(aad.size())) != 1)
    return false;
  int written = 0;
  if (!plain.empty() && EVP_EncryptUpdate(context.get(), out.data() + kNonceSize, &written, plain.data(),
                                          static_cast<int>(plain.size())) != 1)
    return false;
  if (EVP_EncryptFinal_ex(context.get(), out.data() + kNonceSize + written, &moved) != 1)
    return false;
  // The tag is only available after the final step, so it is read last.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + kNonceSize + plain.size()) != 1)
    return false;
  *box = std::move(out);
  return true;
}

bool open(const Key& key, std::span<const std::uint8_t> aad, std::span<const std::uint8_t> box,
          std::vector<std::uint8_t>* plain) {
  // The shortest valid box is 28 bytes, the sealing of an empty value.
  if (box.size() < kNonceSize + kTagSize || !fitsInt(aad.size()) || !fitsInt(box.size()))
    return false;
  const std::size_t cipherSize = box.size() - kNonceSize - kTagSize;
  std::vector<std::uint8_t> out(cipherSize);
  CipherContext context(EVP_CIPHER_CTX_new());
  int moved = 0;
  if (!context || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, key.data(), box.data()) != 1)
    return false;
  if (!aad.empty() && EVP_DecryptUpdate(context.get(), nullptr, &moved, aad.data(), static_cast<int>(aad.size())) != 1)
    return false;
  int written = 0;
  if (cipherSize > 0 && EVP_DecryptUpdate(context.get(), out.data(), &written, box.data() + kNonceSize,
                                          static_cast<int>(cipherSize)) != 1)
    return false;
  // The tag is only read here, never written: OpenSSL's interface takes a non-const pointer.
  std::array<std::uint8_t, kTagSize> tag{};
  std::copy(box.end() - kTagSize, box.end(), tag.begin());
  // GCM checks the tag in the final step, so it must be set before that step. If the check fails,
  // false is returned and `plain` keeps its old contents.
  if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1)
    return false;
  if (EVP_DecryptFinal_ex(context.get(), out.data() + written, &moved) != 1)
    return false;
  *plain = std::move(out);
  return true;
}

} // namespace keychain::detail
