// Lengths: model files store inches, every writer of the converter speaks millimetres.
#pragma once

namespace velmora {

inline constexpr double kMillimetresPerInch = 25.4;

}  // namespace velmora
