// libc++'s engine and distributions behind a C interface, so that bench_random (built with the project's compiler
// and standard library) can draw with them. Built with clang against libc++, fusing the canonical double's
// product as CRRandom does (-mfma -ffp-contract=on), so both sides compute the same values.
#include <cstddef>
#include <cstdint>
#include <random>

extern "C" {

void* cr_libcxx_engine_new(std::uint32_t state) {
  return new std::minstd_rand(state);
}
void cr_libcxx_engine_free(void* engine) {
  delete static_cast<std::minstd_rand*>(engine);
}
double cr_libcxx_double(void* engine) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(*static_cast<std::minstd_rand*>(engine));
}
double cr_libcxx_double_between(void* engine, double min, double max) {
  return std::uniform_real_distribution<double>(min, max)(*static_cast<std::minstd_rand*>(engine));
}
std::uint64_t cr_libcxx_uint64(void* engine) {
  return std::uniform_int_distribution<std::uint64_t>(0, UINT64_MAX)(*static_cast<std::minstd_rand*>(engine));
}
std::int32_t cr_libcxx_integer_between(void* engine, std::int32_t min, std::int32_t max) {
  return std::uniform_int_distribution<std::int32_t>(min, max)(*static_cast<std::minstd_rand*>(engine));
}
std::uint32_t cr_libcxx_below(void* engine, std::uint32_t n) {
  return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(*static_cast<std::minstd_rand*>(engine));
}
std::uint32_t cr_libcxx_weighted(void* engine, const double* weights, std::size_t count) {
  return std::discrete_distribution<std::uint32_t>(weights, weights + count)(*static_cast<std::minstd_rand*>(engine));
}
std::uint32_t cr_libcxx_state(void* engine) {
  // minstd_rand's next output is 48271 x mod m; its state is recovered with the inverse multiplier.
  std::minstd_rand copy = *static_cast<std::minstd_rand*>(engine);
  return static_cast<std::uint32_t>(std::uint64_t(copy()) * 1899818559u % 2147483647u);
}
}
