// Constants and entropy-coding tables of the LZFSE block format, shared by its encoder and decoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cr::compression::lzfse {

inline constexpr std::uint32_t kEndOfStreamMagic = 0x24787662;  // "bvx$"
inline constexpr std::uint32_t kUncompressedMagic = 0x2d787662; // "bvx-"
inline constexpr std::uint32_t kCompressedV1Magic = 0x31787662; // "bvx1"
inline constexpr std::uint32_t kCompressedV2Magic = 0x32787662; // "bvx2"
inline constexpr std::uint32_t kLzvnMagic = 0x6e787662;         // "bvxn"

inline constexpr int kLSymbols = 20;
inline constexpr int kMSymbols = 20;
inline constexpr int kDSymbols = 64;
inline constexpr int kLiteralSymbols = 256;
inline constexpr int kLStates = 64;
inline constexpr int kMStates = 64;
inline constexpr int kDStates = 256;
inline constexpr int kLiteralStates = 1024;
inline constexpr int kFreqCount = kLSymbols + kMSymbols + kDSymbols + kLiteralSymbols;

inline constexpr std::size_t kV2HeaderFixedSize = 32;
// The uncompressed-header form as laid out in memory: seven u32, literal_bits, four literal states, lmd_bits,
// three l/m/d states, then every frequency as u16, padded to a multiple of four.
inline constexpr std::size_t kV1HeaderSize = 772;

inline constexpr std::uint32_t kMaxL = 315;
inline constexpr std::uint32_t kMaxM = 2359;
inline constexpr std::uint32_t kMaxD = 262139;

inline constexpr std::array<std::uint8_t, kLSymbols> kLExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 2, 3, 5, 8};
inline constexpr std::array<std::uint8_t, kMSymbols> kMExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                                    0, 0, 0, 0, 0, 0, 3, 5, 8, 11};

constexpr std::array<std::uint8_t, kDSymbols> makeDExtraBits() {
  std::array<std::uint8_t, kDSymbols> bits{};
  for (int i = 0; i < kDSymbols; ++i)
    bits[i] = static_cast<std::uint8_t>(i / 4);
  return bits;
}
inline constexpr std::array<std::uint8_t, kDSymbols> kDExtraBits = makeDExtraBits();

template <std::size_t N> constexpr std::array<std::uint32_t, N> makeBase(const std::array<std::uint8_t, N>& extra) {
  std::array<std::uint32_t, N> base{};
  for (std::size_t i = 1; i < N; ++i)
    base[i] = base[i - 1] + (1u << extra[i - 1]);
  return base;
}
inline constexpr std::array<std::uint32_t, kLSymbols> kLBase = makeBase(kLExtraBits);
inline constexpr std::array<std::uint32_t, kMSymbols> kMBase = makeBase(kMExtraBits);
inline constexpr std::array<std::uint32_t, kDSymbols> kDBase = makeBase(kDExtraBits);

static_assert(kLBase[19] + (1u << kLExtraBits[19]) - 1 == kMaxL);
static_assert(kMBase[19] + (1u << kMExtraBits[19]) - 1 == kMaxM);
static_assert(kDBase[63] + (1u << kDExtraBits[63]) - 1 == kMaxD);

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint64_t load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
  std::memcpy(p, &v, 4);
}
inline void store64(std::uint8_t* p, std::uint64_t v) {
  std::memcpy(p, &v, 8);
}

// Frequencies in the compressed header use a prefix code of 2 to 14 bits, read least significant bit first.
inline std::uint32_t decodeFreqValue(std::uint32_t bits, int& nbits) {
  static constexpr std::int8_t kNBits[32] = {2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14,
                                             2, 3, 2, 5, 2, 3, 2, 8, 2, 3, 2, 5, 2, 3, 2, 14};
  static constexpr std::int8_t kValue[32] = {0, 2, 1, 4, 0, 3, 1, -1, 0, 2, 1, 5, 0, 3, 1, -1,
                                             0, 2, 1, 6, 0, 3, 1, -1, 0, 2, 1, 7, 0, 3, 1, -1};
  const std::uint32_t b = bits & 31;
  nbits = kNBits[b];
  if (nbits == 8)
    return 8 + ((bits >> 4) & 0xf);
  if (nbits == 14)
    return 24 + ((bits >> 4) & 0x3ff);
  return static_cast<std::uint32_t>(kValue[b]);
}

inline std::uint32_t encodeFreqValue(std::uint32_t value, int& nbits) {
  static constexpr std::uint8_t kCode[8] = {0, 2, 1, 5, 3, 11, 19, 27};
  static constexpr std::uint8_t kLength[8] = {2, 2, 3, 3, 5, 5, 5, 5};
  if (value < 8) {
    nbits = kLength[value];
    return kCode[value];
  }
  if (value < 24) {
    nbits = 8;
    return ((value - 8) << 4) | 7;
  }
  nbits = 14;
  return ((value - 24) << 4) | 15;
}

inline int log2Floor(std::uint32_t v) {
  return 31 - __builtin_clz(v);
}

// Decoding entry of a literal state: read k bits, add delta, that is the next state.
struct LiteralDecoderEntry {
  std::int8_t k;
  std::uint8_t symbol;
  std::int16_t delta;
};

// Decoding entry of an L, M or D state: the state bits and the symbol's extra bits are read in one pull.
struct ValueDecoderEntry {
  std::uint8_t totalBits;
  std::uint8_t valueBits;
  std::int16_t delta;
  std::uint32_t base;
};

// States of each symbol are contiguous, in symbol order. Returns false when the frequencies overflow the table.
// States left over when the frequencies sum to less than the table fall back to a harmless entry.
template <typename Entry, typename Fill>
bool buildDecoderTable(int nstates, int nsymbols, const std::uint16_t* freq, Entry* table, Fill fill) {
  int used = 0;
  const int logN = log2Floor(static_cast<std::uint32_t>(nstates));
  for (int s = 0; s < nsymbols; ++s) {
    const int f = freq[s];
    if (f == 0)
      continue;
    if (used + f > nstates)
      return false;
    const int k = logN - log2Floor(static_cast<std::uint32_t>(f));
    const int j0 = ((2 * nstates) >> k) - f;
    for (int j = 0; j < f; ++j) {
      if (j < j0) {
        fill(table[used + j], s, k, ((f + j) << k) - nstates);
      } else {
        fill(table[used + j], s, k - 1, (j - j0) << (k - 1));
      }
    }
    used += f;
  }
  for (int i = used; i < nstates; ++i)
    fill(table[i], 0, 0, 0);
  return true;
}

// Encoding entry of a symbol. A state x in [0, nstates) emits its low n bits, n being k-1 below s0 and k from
// there on, which (x + nbx) >> 16 gives with nbx = (k << 16) - s0; the next state is then
// base + ((x + nstates) >> n), base being where the symbol's states start less its frequency.
struct EncoderEntry {
  std::uint32_t nbx;
  std::int32_t base;
};

inline void buildEncoderTable(int nstates, int nsymbols, const std::uint16_t* freq, EncoderEntry* table) {
  int offset = 0;
  const int logN = log2Floor(static_cast<std::uint32_t>(nstates));
  for (int s = 0; s < nsymbols; ++s) {
    const int f = freq[s];
    if (f == 0) {
      table[s] = EncoderEntry{0, 0};
      continue;
    }
    const int k = logN - log2Floor(static_cast<std::uint32_t>(f));
    const int s0 = (f << k) - nstates;
    table[s].nbx = (static_cast<std::uint32_t>(k) << 16) - static_cast<std::uint32_t>(s0);
    table[s].base = offset - f;
    offset += f;
  }
}

} // namespace cr::compression::lzfse
