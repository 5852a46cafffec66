// Inputs and stream drivers shared by the compression tests.
#pragma once

#include "platform/compression/Compression.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace cr::compression::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline Bytes textData(std::size_t n, std::uint32_t seed = 1) {
  static const char* const kWords[] = {"photo",        "edit",   "filter", "layer",  "the",
                                       "notification", "colour", "crop",   "shadow", "light",
                                       "export",       "album",  "a",      "of"};
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(n + 16);
  while (out.size() < n) {
    const std::string w = kWords[rng() % std::size(kWords)];
    out.insert(out.end(), w.begin(), w.end());
    out.push_back(rng() % 11 == 0 ? '\n' : ' ');
  }
  out.resize(n);
  return out;
}

inline Bytes randomData(std::size_t n, std::uint32_t seed = 2) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out)
    b = static_cast<std::uint8_t>(rng());
  return out;
}

// Runs of text, random bytes and zeros, so one stream switches between coding regimes.
inline Bytes mixedData(std::size_t n, std::uint32_t seed = 3) {
  Bytes out;
  std::mt19937 rng(seed);
  while (out.size() < n) {
    const std::size_t run = 1 + rng() % 9000;
    Bytes part;
    switch (rng() % 3) {
    case 0:
      part = textData(run, static_cast<std::uint32_t>(rng()));
      break;
    case 1:
      part = randomData(run, static_cast<std::uint32_t>(rng()));
      break;
    default:
      part.assign(run, 0);
      break;
    }
    out.insert(out.end(), part.begin(), part.end());
  }
  out.resize(n);
  return out;
}

struct RunResult {
  compression_status status = COMPRESSION_STATUS_ERROR;
  Bytes output;
};

// Drives a stream the way callers do: the input fed in pieces of `inChunk` bytes (finalize with the last one),
// output taken `outChunk` bytes at a time. Stops at END or ERROR, or when a step makes no progress although it
// could (which would otherwise loop forever), or when the output passes `outputLimit`.
inline RunResult runStream(compression_stream_operation op, compression_algorithm algorithm, const Bytes& input,
                           std::size_t outChunk, std::size_t inChunk = SIZE_MAX, std::size_t outputLimit = 1u << 30) {
  RunResult r;
  compression_stream s;
  if (compression_stream_init(&s, op, algorithm) != COMPRESSION_STATUS_OK)
    return r;
  Bytes buf(outChunk);
  std::size_t fed = 0;
  s.src_ptr = input.data();
  s.src_size = 0;
  compression_status st = COMPRESSION_STATUS_OK;
  for (;;) {
    if (s.src_size == 0 && fed < input.size()) {
      const std::size_t n = std::min(inChunk, input.size() - fed);
      s.src_ptr = input.data() + fed;
      s.src_size = n;
      fed += n;
    }
    const bool last = fed == input.size();
    s.dst_ptr = buf.data();
    s.dst_size = outChunk;
    const std::size_t srcBefore = s.src_size;
    st = compression_stream_process(&s, last ? COMPRESSION_STREAM_FINALIZE : 0);
    const std::size_t produced = outChunk - s.dst_size;
    r.output.insert(r.output.end(), buf.data(), buf.data() + produced);
    if (st != COMPRESSION_STATUS_OK)
      break;
    if (r.output.size() > outputLimit)
      break;
    // With the whole input consumed (or none taken) and room left the codec stopped short of the end: callers
    // on the platform read this as an error, and it would otherwise loop forever.
    if (last && s.dst_size > 0 && (s.src_size == 0 || (produced == 0 && s.src_size == srcBefore))) {
      st = COMPRESSION_STATUS_ERROR;
      break;
    }
  }
  compression_stream_destroy(&s);
  r.status = st;
  return r;
}

} // namespace cr::compression::test
