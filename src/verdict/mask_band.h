// A limit mask as the plots draw it (graph/plot.h): each bound a polyline
// through the mask's corners, straight between two corners on the plots'
// axes as the mask joins them, and broken between two corners that do not
// both give it, where the mask sets no bound.
#pragma once

#include "graph/plot.h"
#include "verdict/masks.h"

MaskBand maskBand(const LimitMask& mask);
std::vector<MaskBand> maskBands(const std::vector<LimitMask>& masks);
