/*
 * Streams bytes through an OpenSSL digest context: the constructor readies it, update() adds data
 * in order, and finish_hex() must come last.
 */
#include "study/sha256.h"

#include <new>

#include <openssl/evp.h>

namespace vornel::study {

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here;
    // EVP_MD_CTX_free() accepts null.
    EVP_MD_CTX_free(context_);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_); }

void Sha256::update(const void *data, std::size_t size) { EVP_DigestUpdate(context_, data, size); }

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(context_, digest, &size);
  std::string out;
  constexpr char digits[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i)
    out += digits[digest[i] >> 4], out += digits[digest[i] & 0xf];
  return out;
}

}  // namespace vornel::study
