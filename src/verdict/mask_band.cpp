// The masks' bands for the plots.
#include "verdict/mask_band.h"

#include <cstddef>

namespace {

// One bound through the corners: each span between two corners that both
// give it is drawn, and a gap stands where a corner does not.
std::vector<PlotPoint> boundLine(const std::vector<MaskCorner>& corners, std::optional<double> MaskCorner::*side)
{
    std::vector<PlotPoint> line;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::optional<double>& value = corners[i].*side;
        const bool joined = (i > 0 && corners[i - 1].*side) || (i + 1 < corners.size() && corners[i + 1].*side);
        // A corner that gives the bound but has no neighbour that does has
        // no span to draw: the mask sets no bound on either side of it.
        line.push_back({corners[i].x, value && joined ? value : std::nullopt});
    }
    return line;
}

}  // namespace

MaskBand maskBand(const LimitMask& mask)
{
    MaskBand band;
    band.name = std::string(maskName(mask.kind));
    band.lower = boundLine(mask.corners, &MaskCorner::low);
    band.upper = boundLine(mask.corners, &MaskCorner::high);
    return band;
}

std::vector<MaskBand> maskBands(const std::vector<LimitMask>& masks)
{
    std::vector<MaskBand> bands;
    for (const LimitMask& mask : masks)
        bands.push_back(maskBand(mask));
    return bands;
}
