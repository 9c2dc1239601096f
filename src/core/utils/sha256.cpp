/*
 * Computes SHA-256 digests as lower-case hex through libcrypto's EVP functions, which are loaded
 * with dlopen the first time a Hasher is made. Crypto keeps the resolved function pointers in a
 * function-local static that every Hasher shares. Each Hasher owns one digest context. The two
 * entry points feed it either a string or a file read in 64 KiB blocks, and then call hex(), which
 * finalises the context.
 */
#include "core/utils/sha256.h"

#include <dlfcn.h>
#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/utils/shared_library.h"

namespace vellumar {

namespace {

// libcrypto's digest functions, opened on the first hash: loading and initialising libcrypto
// costs a few milliseconds, which the server mode's cold start would pay for nothing.
struct Crypto {
  EVP_MD_CTX* (*md_ctx_new)() = nullptr;
  void (*md_ctx_free)(EVP_MD_CTX*) = nullptr;
  const EVP_MD* (*sha256)() = nullptr;
  int (*digest_init_ex)(EVP_MD_CTX*, const EVP_MD*, ENGINE*) = nullptr;
  int (*digest_update)(EVP_MD_CTX*, const void*, size_t) = nullptr;
  int (*digest_final_ex)(EVP_MD_CTX*, unsigned char*, unsigned int*) = nullptr;

  // Loads once (thread-safe); a failed load throws and the next call tries again.
  static const Crypto& get() {
    static const Crypto crypto = load();
    return crypto;
  }

 private:
  static Crypto load() {
    std::string errors;
    // Only one library name is tried; if it fails, `errors` carries the loader's message.
    void* handle = openFirstLibrary({"libcrypto.so.3"}, errors);
    if (!handle) throw std::runtime_error("SHA-256 is not available: " + errors);
    Crypto c;
    std::string missing;
    resolveSymbol(handle, "EVP_MD_CTX_new", c.md_ctx_new, missing);
    resolveSymbol(handle, "EVP_MD_CTX_free", c.md_ctx_free, missing);
    resolveSymbol(handle, "EVP_sha256", c.sha256, missing);
    resolveSymbol(handle, "EVP_DigestInit_ex", c.digest_init_ex, missing);
    resolveSymbol(handle, "EVP_DigestUpdate", c.digest_update, missing);
    resolveSymbol(handle, "EVP_DigestFinal_ex", c.digest_final_ex, missing);
    // Every symbol is looked up before this check, so the message names all the missing ones
    // together, and the handle is closed instead of being kept.
    if (!missing.empty()) {
      dlclose(handle);
      throw std::runtime_error("SHA-256 is not available: libcrypto lacks " + missing);
    }
    // On success the handle stays open, so the function pointers remain valid for the rest of the
    // process.
    return c;
  }
};

class Hasher {
 public:
  // crypto_ is declared before ctx_, so it is initialised first and ctx_ can use it. md_ctx_free
  // is the deleter, so the context is freed on every exit path, including the throw below.
  Hasher() : crypto_(Crypto::get()), ctx_(crypto_.md_ctx_new(), crypto_.md_ctx_free) {
    // EVP functions return 1 on success, and any other value is treated as failure.
    if (!ctx_ || crypto_.digest_init_ex(ctx_.get(), crypto_.sha256(), nullptr) != 1) {
      throw std::runtime_error("SHA-256 is not available");
    }
  }
  void update(const void* data, std::size_t size) {
    if (crypto_.digest_update(ctx_.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
  }
  // Finalises the context, so it belongs at the end of a Hasher's use. Each entry point builds a
  // fresh Hasher for each digest.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (crypto_.digest_final_ex(ctx_.get(), digest.data(), &length) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
      // The high nibble comes first, so the byte 0xba becomes "ba".
      text += kHex[digest[i] >> 4];
      text += kHex[digest[i] & 0xF];
    }
    return text;
  }

 private:
  const Crypto& crypto_;
  std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
};

}  // namespace

std::string sha256Hex(std::string_view bytes) {
  Hasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.hex();
}

std::string sha256FileHex(const std::filesystem::path& file) {
  // fclose is the deleter, so the file is closed on every exit, including the throws below.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
  if (!in) {
    throw std::filesystem::filesystem_error("cannot open", file, std::error_code(errno, std::generic_category()));
  }
  Hasher hasher;
  std::array<char, 64 * 1024> block{};
  while (true) {
    const std::size_t n = std::fread(block.data(), 1, block.size(), in.get());
    // A short final block is hashed before the code asks why it was short.
    if (n > 0) hasher.update(block.data(), n);
    // fread returns fewer bytes than asked only at end of file or on an error; ferror tells the
    // two apart.
    if (n < block.size()) {
      if (std::ferror(in.get())) {
        throw std::filesystem::filesystem_error("cannot read", file, std::error_code(EIO, std::generic_category()));
      }
      break;
    }
  }
  return hasher.hex();
}

}  // namespace vellumar
