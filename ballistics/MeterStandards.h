#pragma once
// The five meter standards offered by the ballistics list, in list order, each in one row:
// how the meters measure under it (reference multipliers and response curves), what the
// level settings window sets on the meters when it is chosen (the meters' standard number,
// sensitivity and zone points with their stored names), which scale picture goes beside the
// bars and the caption of the main window's title panel. The meter engine, the level
// settings window and the scale pictures all read these rows, so a standard changes in one
// place. Nothing here draws: ScaleImages draws the picture a row names.

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>

namespace ostrel {

// One piece of a response curve: it applies while the level, cut to a whole number, lies
// within lowest..highest, and turns the level h into a new one.
struct CurvePiece {
  enum Shape : std::uint8_t {
    kQuadratic,  // Trunc(a·h² + b·h + c)
    kPower,      // Trunc(a·h^b)
  };
  int lowest;
  int highest;
  Shape shape;
  double a, b, c;

  // Written in the order the meters have always evaluated it in, so every reading gives the
  // same whole number to the last bit.
  double Of(double h) const {
    return shape == kQuadratic ? std::trunc(a * h * h + b * h + c) : std::trunc(a * std::pow(h, b));
  }
};

// A response curve: the first piece whose range holds the level shapes it; a level no
// piece holds passes unchanged.
struct MeterCurve {
  std::array<CurvePiece, 2> pieces;
  int count;

  double Apply(double h, int level) const {
    for (int i = 0; i < count; ++i) {
      const CurvePiece& p = pieces[std::size_t(i)];
      if (level >= p.lowest && level <= p.highest) return p.Of(h);
    }
    return h;
  }
};

// How the meters measure under a standard.
struct MeterResponse {
  // Multipliers of the -18, -20 and -24 dBFS reference levels (each applied with 0.707).
  double reference18, reference20, reference24;
  MeterCurve direct;       // on each reading
  MeterCurve integrating;  // on each reading that enters the integration's average
};

// The scale pictures ScaleImages can draw beside the bars.
enum class ScalePicture : std::uint8_t { kNordic, kDin, kBbc, kEbu, kDigital };

struct MeterStandardRow {
  const char* item;        // entry of the ballistics list
  std::uint16_t standard;  // the meters' MeterStandard; rows that share it measure alike
  MeterResponse response;  // what the meters measure with under `standard`
  int sensitivity;         // the meters' Sensitivy, dB
  const char* topName;     // stored top point (the meters' Point2)
  int topDefault;
  const char* bottomName;  // stored bottom point (the meters' Point1)
  int bottomDefault;
  const char* saveTopName;  // spelling used when "Save" writes the points
  const char* saveBottomName;
  ScalePicture picture;  // drawn beside every bar and in the settings window's preview
  const char* caption;   // title panel
  // The settings window's preview shows the scale control over the picture, a second after
  // the window is shown.
  bool previewScale;
  // In mono mode the even channels show their scale pictures again (otherwise they keep
  // whatever they showed).
  bool evenPicturesInMono;
};

const std::array<MeterStandardRow, 5>& MeterStandards();
// The row of a list index, or nullptr outside 0..4.
const MeterStandardRow* MeterStandardAt(int index);
// What the meters measure with for their MeterStandard (the first row giving that number),
// or nullptr for a number no row gives: such a meter applies no multiplier and no curve.
const MeterResponse* MeterResponseOf(int standard);

}  // namespace ostrel
