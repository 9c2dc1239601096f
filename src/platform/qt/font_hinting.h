#pragma once
// Whether the system's font configuration hints a font. Qt reads only the hint style fontconfig
// gives a font and hints every font with it, also one whose configuration turns hinting off (the
// Chinese text font's own package does, for a face made to be drawn unhinted: hinted, it goes
// through FreeType's automatic hinter, which also costs a scan of its 30,000 characters).
#include <optional>

namespace vellumar::platform {

// What fontconfig's match for `family` at `pixelSize` says of hinting; nothing where fontconfig
// is not in the process or finds no such setting. Asked once per family and size (a thread may ask
// first, to have the answer ready).
std::optional<bool> configuredHinting(const char* family, double pixelSize);

}  // namespace vellumar::platform
