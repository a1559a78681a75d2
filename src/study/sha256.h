// SHA-256 of a stream of bytes (FIPS 180-4, Secure Hash Standard, 2015:
// padding 5.1.1, constants 4.2.2, initial value 5.3.3, computation 6.2.2),
// for the checksums a run lists beside its outputs.
#ifndef VORNEL_STUDY_SHA256_H
#define VORNEL_STUDY_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vornel::study {

class Sha256 {
 public:
  void update(const void *data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string finish_hex();

 private:
  void compress(const uint8_t *block);
  std::array<uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<uint8_t, 64> block_{};
  std::size_t filled_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace vornel::study

#endif
