// Uniform random numbers from the operating system's secure generator (OpenSSL's RAND_bytes), the stand-in for the
// platform's arc4random family.
//
//   std::uint32_t index = arc4randomUniform(static_cast<std::uint32_t>(list.count()));  // 0 ..< count
//
// Safe from any thread. A generator failure (no entropy source) is unrecoverable: it stops the process
// with a message (Precondition.h).
#pragma once

#include <cstdint>

// A random number below `upperBound`, every value equally likely (no modulo bias); 0 for an upper bound below 2.
std::uint32_t arc4randomUniform(std::uint32_t upperBound);
// 32 random bits.
std::uint32_t arc4randomValue();
