// SHA-256 (FIPS 180-4, Secure Hash Standard) of a stream of bytes, for the
// checksums a run lists beside its outputs: OpenSSL's implementation, which
// the program already loads through GDAL and which uses the processor's SHA
// instructions where it has them.
#ifndef VORNEL_STUDY_SHA256_H
#define VORNEL_STUDY_SHA256_H

#include <cstddef>
#include <string>

struct evp_md_ctx_st;  // OpenSSL's EVP_MD_CTX

namespace vornel::study {

class Sha256 {
 public:
  Sha256();
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;
  ~Sha256();
  void update(const void *data, std::size_t size);
  // The digest as 64 lower-case hexadecimal digits; the object is spent.
  std::string finish_hex();

 private:
  evp_md_ctx_st *context_;
};

}  // namespace vornel::study

#endif
