// The page layout dialog's arithmetic: measures shown and typed, metric
// conversions, margin spinning and checking, and the fit of the layout's
// grid into the printable area.
#pragma once

#include <cstdint>
#include <string>

#include "pagelay.h"

namespace prt {

// "1.5" for 1 inch 50 hundredths, "2.05", "3" for a whole measure.
std::string ShowMeasure(uint16_t measure);
// The measure typed, or -1: a letter, a leading "-", any other mark but
// one ".", or a whole part that a measure cannot hold.
int ParseMeasure(const std::string& text);
// Centimetres with two decimals, packed like a measure, and back (the
// smallest measure that reaches the centimetres).
uint16_t InchesToMetric(uint16_t measure, int resolution);
uint16_t MetricToInches(uint16_t metric, int resolution);

// A spin step of 0.10 up or down, never below `least`.
uint16_t SpinMargin(uint16_t measure, bool up, uint16_t least);

// Margins in the order of the record: top, left, bottom, right.
enum Margin { kTop, kLeft, kBottom, kRight };
// Checks margins entered (-1 for an edit that did not parse) for the
// layout `l`, the margin `editing` being the one changed. Returns 1 when
// they were taken unchanged; 0 when nothing changed, an edit was refused,
// a margin was raised to the printing offset or cut back so that one
// character cell still fits. `l`'s margins and edges are updated.
int ValidateMargins(scs::PageLayout& l, const int entered[4], Margin editing);
// The fitted characters per line and lines per page for the layout's font;
// margins that leave no room become 0.80 inch (warnings 22100, 22101).
// With clamp, characters per line and lines per page are cut to the fit.
void RecomputeFit(scs::PageLayout& l, bool clamp);

}  // namespace prt
