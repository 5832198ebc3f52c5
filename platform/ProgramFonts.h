#pragma once
// The faces the program's level scales are drawn in. The main window's scales were laid out
// for Tahoma 11 pixels high; a free Tahoma with the same advance widths comes with Debian's
// fonts-wine package (a dependency of ours), which keeps it out of the system's font list,
// so the program loads it for itself. The scale control's default is "Small Fonts" at 6
// points, a bitmap face whose only free copy (also in fonts-wine) has a single 11-pixel
// size; the condensed DejaVu Sans at 6 points is the closest scalable face. Where a face is
// missing, DejaVu Sans stands in.

#include <QFont>
#include <QString>
#include <QStringList>

namespace ostrel {

// Loads Tahoma (regular and bold) from the folders given (by default Debian's
// /usr/share/wine/fonts) into the application's font list; files already loaded are
// skipped. True when "Tahoma" is then available. Needs a QGuiApplication.
bool LoadProgramFonts(const QStringList& folders = {QStringLiteral("/usr/share/wine/fonts")});

// The main window's scales: Tahoma, 11 pixels high.
QFont ScaleFont();
// The scale control's default: the stand-in for "Small Fonts", 6 points.
QFont SmallFont();

}  // namespace ostrel
