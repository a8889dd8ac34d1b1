// What the parts of CDialog share (window, template building, controls):
// the dialog font, text and colour conversions, the icon lookup.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace framework {

namespace detail {

// The template's font as we can have it on Linux, at the pixel size Windows
// uses for it at 96 dpi.
QFont DialogFont(const std::string& face, int points);

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// A 0x00BBGGRR colour value.
inline QColor FromRgb(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

// The application's icons by number (SetIconResources).
std::function<QImage(int)>& IconResources();

}  // namespace detail
}  // namespace framework
