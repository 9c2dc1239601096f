/*
 * Answers whether fontconfig's best match for a family and pixel size has hinting on, finding
 * fontconfig's functions at run time with dlsym instead of linking them. askFontconfig builds a
 * pattern, applies the configuration's and the default substitutions, matches it and reads
 * FC_HINTING. A missing symbol, a failed allocation, no match or no setting gives nullopt.
 * configuredHinting caches every answer, nullopt included, by family and exact size under a mutex,
 * so each pair reaches fontconfig once.
 */
#include "platform/qt/font_hinting.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace vellumar::platform {

namespace {

// Fontconfig's functions from the process (Qt's GUI module brings the library), not linked: where
// it is absent there is nothing to ask.
template <typename F>
F* fontconfigFunction(const char* name) {
  // RTLD_DEFAULT searches the objects already loaded; a null result means the symbol is absent.
  return reinterpret_cast<F*>(dlsym(RTLD_DEFAULT, name));
}

std::optional<bool> askFontconfig(const char* family, double pixelSize) {
  auto* create = fontconfigFunction<decltype(FcPatternCreate)>("FcPatternCreate");
  auto* addString = fontconfigFunction<decltype(FcPatternAddString)>("FcPatternAddString");
  auto* addDouble = fontconfigFunction<decltype(FcPatternAddDouble)>("FcPatternAddDouble");
  auto* substitute = fontconfigFunction<decltype(FcConfigSubstitute)>("FcConfigSubstitute");
  auto* defaults = fontconfigFunction<decltype(FcDefaultSubstitute)>("FcDefaultSubstitute");
  auto* match = fontconfigFunction<decltype(FcFontMatch)>("FcFontMatch");
  auto* getBool = fontconfigFunction<decltype(FcPatternGetBool)>("FcPatternGetBool");
  auto* destroy = fontconfigFunction<decltype(FcPatternDestroy)>("FcPatternDestroy");
  if (!create || !addString || !addDouble || !substitute || !defaults || !match || !getBool || !destroy)
    return std::nullopt;
  // The pattern Qt asks with when it makes the font's engine: the family and the pixel size.
  FcPattern* pattern = create();
  if (!pattern) return std::nullopt;
  addString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  addDouble(pattern, FC_PIXEL_SIZE, pixelSize);
  substitute(nullptr, pattern, FcMatchPattern);
  defaults(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = match(nullptr, pattern, &result);
  // The query pattern is done with once matched; found is a separate pattern, destroyed after it
  // is read.
  destroy(pattern);
  if (!found) return std::nullopt;
  // hinting keeps FcTrue unless FcPatternGetBool fills it, and `said` decides whether it is used.
  FcBool hinting = FcTrue;
  const bool said = getBool(found, FC_HINTING, 0, &hinting) == FcResultMatch;
  destroy(found);
  if (!said) return std::nullopt;
  return hinting != FcFalse;
}

}  // namespace

std::optional<bool> configuredHinting(const char* family, double pixelSize) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, double>, std::optional<bool>> answers;
  const std::lock_guard lock(mutex);
  const auto key = std::make_pair(std::string(family), pixelSize);
  if (const auto it = answers.find(key); it != answers.end()) return it->second;
  // The lock is held while fontconfig is asked, so callers for any key wait until this answer is
  // stored.
  return answers[key] = askFontconfig(family, pixelSize);
}

}  // namespace vellumar::platform
