#include "ballistics/MeterStandards.h"

namespace ostrel {

namespace {
constexpr int kAbove = INT_MAX;  // a piece open to the top

constexpr CurvePiece Quadratic(int lowest, int highest, double a, double b, double c) {
  return {lowest, highest, CurvePiece::kQuadratic, a, b, c};
}
constexpr CurvePiece Power(int lowest, int highest, double a, double b) {
  return {lowest, highest, CurvePiece::kPower, a, b, 0.0};
}

// Nordic N9: the same two pieces whether integrating or not.
constexpr MeterCurve kNordicCurve{{Quadratic(33, 229, -7.57611e-6, 1.24245, 70.712),
                                   Quadratic(230, kAbove, -7.57611e-6, 1.24245, 181.712)},
                                  2};
constexpr MeterResponse kNordic{2.74765, 3.372525, 5.63305, kNordicCurve, kNordicCurve};

// DIN 45406: likewise one curve for both.
constexpr MeterCurve kDinCurve{{Quadratic(0, 5819, 6.2408e-6, 0.083969, 4.92065),
                                Quadratic(5820, kAbove, 3.3894e-5, -0.121814, 359.222)},
                               2};
constexpr MeterResponse kDin{2.1962, 2.8127, 4.3246, kDinCurve, kDinCurve};

constexpr MeterResponse kBbc{2.2023,
                             2.71344,
                             4.1816,
                             {{Quadratic(1, kAbove, 5.3e-5, 0.0662, 111.2)}, 1},
                             {{Quadratic(1, kAbove, 3e-5, 1.662, 111.2)}, 1}};

constexpr MeterResponse kEbu{2.71434,
                             3.41684,
                             5.44348,
                             {{Power(1, kAbove, 0.00451076, 1.45118)}, 1},
                             {{Power(1, kAbove, 0.0125575, 1.44751)}, 1}};
}  // namespace

const std::array<MeterStandardRow, 5>& MeterStandards() {
  // "Digital PPM" drives the meters exactly as DIN does; it differs in picture, stored
  // points, caption, preview and mono layout. The DIN points are saved under the spellings
  // "Din" and "Din2", which the store matches to "DIN" and "DIN2".
  static const std::array<MeterStandardRow, 5> rows{{
      {"Nordic N9", 0, kNordic, -49, "N9", 84, "N92", 57, "N9", "N92", ScalePicture::kNordic,
       "Nordic N9", false, true},
      {"DIN 45406", 1, kDin, -72, "DIN", 84, "DIN2", 58, "Din", "Din2", ScalePicture::kDin,
       "DIN 45406", false, true},
      {"BBC Scale", 2, kBbc, -50, "BBC", 84, "BBC2", 57, "BBC", "BBC2", ScalePicture::kBbc, "BBC",
       false, true},
      {"EBU Scale", 3, kEbu, -49, "EBU", 84, "EBU2", 57, "EBU", "EBU2", ScalePicture::kEbu, "EBU",
       false, true},
      {"Digital PPM", 1, kDin, -72, "DPPM", 84, "DPPM2", 58, "DPPM", "DPPM2",
       ScalePicture::kDigital, "Digital PPM", true, false},
  }};
  return rows;
}

const MeterStandardRow* MeterStandardAt(int index) {
  if (index < 0 || index >= int(MeterStandards().size())) return nullptr;
  return &MeterStandards()[std::size_t(index)];
}

const MeterResponse* MeterResponseOf(int standard) {
  for (const MeterStandardRow& row : MeterStandards())
    if (row.standard == standard) return &row.response;
  return nullptr;
}

}  // namespace ostrel
