/*
 * Rasterizes the icon from signed distance functions. Each shape gives a distance in canvas units,
 * negative inside, and that distance becomes a per-pixel coverage between 0 and 1. The tile, the
 * stroke and the star are painted in that order over a transparent pixel.
 */
#include "core/app_icon.h"

#include <algorithm>
#include <cmath>

namespace vesper {
namespace {

// The drawing lives on a 32 x 32 canvas of units.
constexpr double k_canvas = 32.0;

struct Color {
    double r, g, b;
};

constexpr Color k_tile_from{0x1b, 0x10, 0x35};
constexpr Color k_tile_to{0x0a, 0x0a, 0x0f};
constexpr Color k_stroke{0x00, 0xf5, 0xff};
constexpr Color k_star{0xa8, 0x55, 0xf7};

// A square of half-side 15 (spanning 1 to 31) with corners of radius 7. At the center, qx = qy =
// -8, so the result is -8 - 7 = -15: fifteen units inside the edge.
double rounded_square_distance(double x, double y)
{
    constexpr double center = 16, half = 15, radius = 7;
    double qx = std::abs(x - center) - (half - radius);
    double qy = std::abs(y - center) - (half - radius);
    double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
    return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

double segment_distance(double x, double y, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    // Projects the point onto the segment and clamps t to [0, 1], so points past either end
    // measure to that endpoint; every segment given here has distinct ends, so the divisor is
    // never zero.
    double t = std::clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

// The "Z": a polyline 8,12 20,12 8,24 20,24 with a 3.2-unit round stroke.
double stroke_distance(double x, double y)
{
    double d = std::min({segment_distance(x, y, 8, 12, 20, 12), segment_distance(x, y, 20, 12, 8, 24),
                         segment_distance(x, y, 8, 24, 20, 24)});
    // Subtracting half the 3.2-unit width puts distance zero on the stroke's outer edge.
    return d - 1.6;
}

double star_distance(double x, double y) { return std::hypot(x - 25, y - 7) - 2.4; }

struct Pixel {
    double r = 0, g = 0, b = 0, a = 0;

    // Straight-alpha "over".
    void paint(const Color& c, double coverage)
    {
        // out is the combined alpha: painting coverage 0.5 over an opaque pixel still gives 1.
        double out = coverage + a * (1 - coverage);
        // Both the paint and the pixel are transparent, so there is nothing to divide by and the
        // pixel stays as it is.
        if (out <= 0)
            return;
        r = (c.r * coverage + r * a * (1 - coverage)) / out;
        g = (c.g * coverage + g * a * (1 - coverage)) / out;
        b = (c.b * coverage + b * a * (1 - coverage)) / out;
        a = out;
    }
};

std::uint8_t channel(double value) { return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0))); }

} // namespace

std::vector<std::uint8_t> draw_app_icon(int size)
{
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4);
    // For a size of 64, scale is 2 pixels per unit.
    const double scale = size / k_canvas; // pixels per unit
    // Coverage of a pixel by a shape at signed distance d (units).
    auto coverage = [scale](double d) { return std::clamp(0.5 - d * scale, 0.0, 1.0); };
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            // Samples at the pixel's center, in units; with size 64, px 0 gives x = 0.25.
            double x = (px + 0.5) / scale, y = (py + 0.5) / scale;
            // Runs the gradient along the diagonal: t is 0 at the tile's corner (1,1) and reaches
            // 1 at (31,31), because (30 + 30) / 60 = 1.
            double t = std::clamp(((x - 1) + (y - 1)) / 60, 0.0, 1.0);
            Color tile{k_tile_from.r + (k_tile_to.r - k_tile_from.r) * t,
                       k_tile_from.g + (k_tile_to.g - k_tile_from.g) * t,
                       k_tile_from.b + (k_tile_to.b - k_tile_from.b) * t};
            Pixel p;
            p.paint(tile, coverage(rounded_square_distance(x, y)));
            p.paint(k_stroke, coverage(stroke_distance(x, y)));
            p.paint(k_star, coverage(star_distance(x, y)));
            // The buffer is row-major, 4 bytes per pixel.
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
            out[0] = channel(p.r);
            out[1] = channel(p.g);
            out[2] = channel(p.b);
            // The colour channels are already on a 0–255 scale, but alpha is 0–1, so only alpha is
            // scaled here.
            out[3] = channel(p.a * 255);
        }
    }
    return rgba;
}

} // namespace vesper
