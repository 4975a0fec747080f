// The icon as a few circles and radial gradients, so that the SVG can say the same thing.
#include "host/icon/icon.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// The drawing lives in a square from -1 to 1, y down, lit from the top left.
constexpr double DiscRadius = 0.92;
constexpr double OutlineWidth = 0.04;
constexpr double OutlineGrey = 60;

struct Gradient {
    double cx, cy, r;    // t runs from 0 at the centre to 1 at distance r, then stays 1
    double inner, outer; // grey at t = 0 and t = 1
    double At(double u, double v) const {
        double t = std::min(1.0, std::hypot(u - cx, v - cy) / r);
        return inner + (outer - inner) * t;
    }
};

constexpr Gradient Ground{-0.35, -0.35, 1.45, 205, 85};

struct Crater {
    double x, y, r;
};

// A crater is a pale rim laid half over the ground, then a bowl whose far wall is lit.
constexpr Crater Craters[] = {
    {0.25, 0.15, 0.30},  {-0.40, -0.30, 0.18}, {-0.30, 0.50, 0.14}, {0.50, -0.45, 0.12},
    {0.05, -0.55, 0.09}, {-0.65, 0.15, 0.10},  {0.60, 0.50, 0.08},
};
constexpr double RimScale = 1.15;
constexpr double RimGrey = 215;
constexpr double RimOpacity = 0.55;
constexpr double BowlShift = 0.35;
constexpr double BowlReach = 1.35;
constexpr double BowlInner = 150;
constexpr double BowlOuter = 60;

bool Within(double u, double v, double x, double y, double r) {
    return (u - x) * (u - x) + (v - y) * (v - y) < r * r;
}

// The grey at a point of the disc; false outside it.
bool Shade(double u, double v, double& grey) {
    if (!Within(u, v, 0, 0, DiscRadius)) {
        return false;
    }
    grey = Ground.At(u, v);
    for (const Crater& c : Craters) {
        if (Within(u, v, c.x, c.y, c.r * RimScale)) {
            grey = RimGrey * RimOpacity + grey * (1 - RimOpacity);
        }
        if (Within(u, v, c.x, c.y, c.r)) {
            Gradient bowl{c.x + BowlShift * c.r, c.y + BowlShift * c.r, BowlReach * c.r, BowlInner,
                          BowlOuter};
            grey = bowl.At(u, v);
        }
    }
    if (!Within(u, v, 0, 0, DiscRadius - OutlineWidth)) {
        grey = OutlineGrey;
    }
    return true;
}

constexpr int Samples = 4; // per side of a pixel

std::uint32_t Pixel(int x, int y, int size) {
    int covered = 0;
    double sum = 0;
    for (int sy = 0; sy < Samples; ++sy) {
        for (int sx = 0; sx < Samples; ++sx) {
            double u = (x + (sx + 0.5) / Samples) / size * 2 - 1;
            double v = (y + (sy + 0.5) / Samples) / size * 2 - 1;
            double grey = 0;
            if (Shade(u, v, grey)) {
                ++covered;
                sum += grey;
            }
        }
    }
    if (covered == 0) {
        return 0;
    }
    auto alpha = std::uint32_t(std::lround(255.0 * covered / (Samples * Samples)));
    auto g = std::uint32_t(std::lround(sum / covered));
    return alpha << 24 | g << 16 | g << 8 | g;
}

} // namespace

std::vector<std::uint32_t> IconPixels(int size) {
    if (size < 1) {
        return {};
    }
    std::vector<std::uint32_t> pixels(std::size_t(size) * std::size_t(size));
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            pixels[std::size_t(y) * std::size_t(size) + std::size_t(x)] = Pixel(x, y, size);
        }
    }
    return pixels;
}

} // namespace host
