#pragma once
// SHA-256 as lower-case hexadecimal text (OpenSSL's libcrypto, opened on the first hash).
//
//   sha256Hex("abc");                       // "ba7816bf…"
//   sha256FileHex("/home/u/Downloads/x");   // read in blocks, never whole into memory
#include <filesystem>
#include <string>
#include <string_view>

namespace vellumar {

std::string sha256Hex(std::string_view bytes);

// Throws std::filesystem::filesystem_error when the file cannot be opened or read.
std::string sha256FileHex(const std::filesystem::path& file);

}  // namespace vellumar
