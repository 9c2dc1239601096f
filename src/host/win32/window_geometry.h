#pragma once
// Logical window geometry (96-DPI units) scaled to a monitor's DPI. Free of platform headers.

namespace vellumar::host {

struct Point {
  unsigned int x;
  unsigned int y;
};

struct Size {
  unsigned int width;
  unsigned int height;
};

// Pixels on the monitor, each truncated toward zero.
struct ScaledRect {
  int x;
  int y;
  int width;
  int height;
};

inline constexpr unsigned int kBaseDpi = 96;

// `source` logical pixels at a scale factor of DPI / 96, truncated toward zero.
inline int Scale(unsigned int source, double scaleFactor) { return static_cast<int>(source * scaleFactor); }

inline ScaledRect ScaleToDpi(Point origin, Size size, unsigned int dpi) {
  const double factor = dpi / static_cast<double>(kBaseDpi);
  return {Scale(origin.x, factor), Scale(origin.y, factor), Scale(size.width, factor), Scale(size.height, factor)};
}

}  // namespace vellumar::host
