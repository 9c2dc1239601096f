/*
 * Test helpers that read a file's raw bytes and re-encode text through iconv, so tests can build
 * GBK or UTF-16 input from UTF-8 literals. Both throw std::runtime_error when they cannot do their
 * work.
 */
#pragma once
// Shared by the bill tests: file bytes and UTF-8 → GBK encoding made in the test.
#include <iconv.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace vellumar::testing {

inline std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string convert(const std::string& bytes, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open");
  // Room for four output bytes per input byte, plus slack. iconv is called once, so output that
  // needs more room makes rc -1 and throws.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  const std::size_t rc = iconv(cd, &in, &inLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (rc == static_cast<std::size_t>(-1)) throw std::runtime_error("cannot convert");
  // dstLeft is the unused tail of the buffer, so cutting it off keeps exactly what iconv wrote.
  out.resize(out.size() - dstLeft);
  return out;
}

inline std::string toGbk(const std::string& utf8) { return convert(utf8, "GBK", "UTF-8"); }

}  // namespace vellumar::testing
