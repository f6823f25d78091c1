// Writes the sample art set of the program: artidx.mul, art.mul, bvartidx.mul
// and bvart.mul, in the layout of the game's art files, with a tile for every
// id that the sample house uses. The tiles are our own drawings, made here
// from simple shapes: boxes and slopes in the game's isometric view, each face
// shaded by the way it faces and outlined.
//
// Usage: make_sample_art OUTPUT_FOLDER
//
// Where the tiles stand in their cell. A tile's bottom edge lies on the cell's
// projected point, centred, so a 44 x 44 floor diamond covers the cell. One
// step in x is 22 pixels right and 22 down, one in y 22 left and 22 down, one
// z unit 4 pixels up. Walls stand on the cell's front edges:
//   150, 160, 170, 180  walls along the y axis, on the cell's edge towards
//                       x + 1 (seen as a face that runs down to the left);
//   151, 161, 171, 181  walls along the x axis, on the edge towards y + 1
//                       (a face that runs down to the right);
//   152, 162            corner posts at the cell's corner towards x + 1, y + 1.
// Walls are 20 z units (80 pixels) high, one storey. 150-152 are stone,
// 160-162 timber and plaster, 170/171 stone with a window, 180/181 a wooden
// door. 190 is a block of four steps that rises by 5 z units towards y + 1.
// Roof slopes rise by 3 z units (12 pixels) across a cell: 1401 rises towards
// y + 1, 1402 towards y - 1; 1403 is the ridge cap along x on the cell's edge
// towards y + 1, placed 3 z units above the highest slope of that cell.
// 1301 is a wooden floor, 1302 stone paving, 1999 a barrel, and the world's
// own items are 0x8001 (a red and gold banner for the outer face of a wall
// along y) and 0x8002 (a lantern for the outer face of a wall along x). Id
// 2200 is in the index but has no tile.

#include "support/file_encoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

// ------------------------------------------------------------------ colour

struct Rgb {
    double r = 0, g = 0, b = 0;
};

Rgb operator*(Rgb c, double k) {
    return {c.r * k, c.g * k, c.b * k};
}

Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The art files' 16-bit colour: five bits each of red, green and blue. The
// value 0x7FFF means transparent, so an opaque white is moved off it.
std::uint16_t To16(Rgb c) {
    auto channel = [](double v) {
        const int i = static_cast<int>(std::lround(std::clamp(v, 0.0, 255.0)));
        return static_cast<unsigned>(i >> 3);
    };
    const auto value =
        static_cast<std::uint16_t>((channel(c.r) << 10) | (channel(c.g) << 5) | channel(c.b));
    return value == 0x7FFF ? std::uint16_t{0x7BFF} : value;
}

// A repeatable value in -1 .. 1 for a pair of integers: the small
// differences between stones, planks and shingles.
double Jitter(int i, int j, int seed) {
    std::uint32_t h = static_cast<std::uint32_t>(i) * 73856093u ^
                      static_cast<std::uint32_t>(j) * 19349663u ^
                      static_cast<std::uint32_t>(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return static_cast<double>(h % 2001u) / 1000.0 - 1.0;
}

double Frac(double v) {
    return v - std::floor(v);
}

// ------------------------------------------------------------------ canvas

constexpr int kTileWidth = 44;
constexpr int kCanvasHeight = 256; // tall enough for every tile; cut to size

// A tile being drawn: 44 pixels wide, its bottom edge on the cell's point.
class TileCanvas {
public:
    TileCanvas() : pixels_(kTileWidth * kCanvasHeight) {}

    void Put(int x, int y, Rgb colour) {
        if (x >= 0 && x < kTileWidth && y >= 0 && y < kCanvasHeight) {
            pixels_[static_cast<std::size_t>(y * kTileWidth + x)] = To16(colour);
        }
    }
    const std::optional<std::uint16_t>& At(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y * kTileWidth + x)];
    }

private:
    std::vector<std::optional<std::uint16_t>> pixels_;
};

// A point of the cell: u along x and v along y (0 .. 1 across the cell, from
// the corner towards x - 1, y - 1), h in pixels above the cell's floor.
struct Point3 {
    double u = 0, v = 0, h = 0;
};

struct Point2 {
    double x = 0, y = 0;
};

// Where a cell point lands on the canvas.
Point2 Project(Point3 p) {
    return {22.0 + 22.0 * p.u - 22.0 * p.v, kCanvasHeight - 44.0 + 22.0 * p.u + 22.0 * p.v - p.h};
}
Point2 ProjectVector(Point3 d) {
    return {22.0 * d.u - 22.0 * d.v, 22.0 * d.u + 22.0 * d.v - d.h};
}

// What a face shows at (a, b), its own coordinates from 0 to 1 along its two
// sides; nothing for a hole. edge is the distance in pixels to its nearest
// side, for the outline.
using Shader = std::function<std::optional<Rgb>(double a, double b, double edge)>;

// Draws the parallelogram origin + a * sideA + b * sideB (a, b in 0 .. 1).
void DrawFace(TileCanvas& canvas, Point3 origin, Point3 sideA, Point3 sideB, const Shader& shader) {
    const Point2 o = Project(origin);
    const Point2 sa = ProjectVector(sideA);
    const Point2 sb = ProjectVector(sideB);
    const double cross = sa.x * sb.y - sa.y * sb.x;
    if (std::abs(cross) < 1e-6) {
        return; // seen edge-on
    }
    const double lengthA = std::hypot(sa.x, sa.y);
    const double lengthB = std::hypot(sb.x, sb.y);
    const double xs[] = {o.x, o.x + sa.x, o.x + sb.x, o.x + sa.x + sb.x};
    const double ys[] = {o.y, o.y + sa.y, o.y + sb.y, o.y + sa.y + sb.y};
    const int x0 = static_cast<int>(std::floor(*std::min_element(xs, xs + 4)));
    const int x1 = static_cast<int>(std::ceil(*std::max_element(xs, xs + 4)));
    const int y0 = static_cast<int>(std::floor(*std::min_element(ys, ys + 4)));
    const int y1 = static_cast<int>(std::ceil(*std::max_element(ys, ys + 4)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double dx = x + 0.5 - o.x;
            const double dy = y + 0.5 - o.y;
            const double a = (dx * sb.y - dy * sb.x) / cross;
            const double b = (sa.x * dy - sa.y * dx) / cross;
            constexpr double eps = 1e-9;
            if (a < -eps || a > 1 + eps || b < -eps || b > 1 + eps) {
                continue;
            }
            const double area = std::abs(cross);
            const double edge = std::min({a * area / lengthB, (1 - a) * area / lengthB,
                                          b * area / lengthA, (1 - b) * area / lengthA});
            if (const auto colour = shader(a, b, edge)) {
                canvas.Put(x, y, *colour);
            }
        }
    }
}

// How bright a face is by the way it faces: light from the upper left.
constexpr double kTopLight = 1.08;
constexpr double kFrontLight = 1.0; // faces y + 1, seen on the left
constexpr double kSideLight = 0.72; // faces x + 1, seen on the right

Rgb Outlined(Rgb colour, double edge) {
    return edge < 1.0 ? colour * 0.55 : colour;
}

// A box from lo to hi with its three visible faces: the top, the face towards
// x + 1 and the face towards y + 1. Each face's shader gets (along the face,
// up the face) in pixels-true units: along in cell widths, up in pixels.
struct BoxLook {
    std::function<Rgb(double along, double up)> front; // the face towards y + 1
    std::function<Rgb(double along, double up)> side;  // the face towards x + 1
    std::function<Rgb(double u, double v)> top;
};

void DrawBox(TileCanvas& canvas, Point3 lo, Point3 hi, const BoxLook& look) {
    const double du = hi.u - lo.u, dv = hi.v - lo.v, dh = hi.h - lo.h;
    // Top: a along u, b along v.
    DrawFace(canvas, {lo.u, lo.v, hi.h}, {du, 0, 0}, {0, dv, 0}, [&](double a, double b, double e) {
        return std::optional<Rgb>(Outlined(look.top(lo.u + a * du, lo.v + b * dv) * kTopLight, e));
    });
    // Face towards x + 1: a along v, b upwards.
    DrawFace(canvas, {hi.u, lo.v, lo.h}, {0, dv, 0}, {0, 0, dh}, [&](double a, double b, double e) {
        return std::optional<Rgb>(
            Outlined(look.side(lo.v + a * dv, lo.h + b * dh) * kSideLight, e));
    });
    // Face towards y + 1: a along u, b upwards.
    DrawFace(canvas, {lo.u, hi.v, lo.h}, {du, 0, 0}, {0, 0, dh}, [&](double a, double b, double e) {
        return std::optional<Rgb>(
            Outlined(look.front(lo.u + a * du, lo.h + b * dh) * kFrontLight, e));
    });
}

BoxLook Plain(Rgb colour) {
    auto flat = [colour](double, double) { return colour; };
    return {flat, flat, flat};
}

// ------------------------------------------------------------------ materials

constexpr double kWallHeight = 80.0; // 20 z units
constexpr double kWallThickness = 0.14;

Rgb Stone(double along, double up, int seed) {
    const Rgb base{150, 148, 140};
    const double course = 10.0;
    const int row = static_cast<int>(std::floor(up / course));
    const double shifted = along * 3.0 + (row % 2 != 0 ? 0.5 : 0.0);
    const int block = static_cast<int>(std::floor(shifted));
    if (Frac(up / course) * course < 1.2 || Frac(shifted) < 0.06) {
        return {95, 92, 88}; // mortar
    }
    return base * (1.0 + 0.09 * Jitter(block, row, seed));
}

Rgb Plaster(double along, double up) {
    const Rgb plaster{228, 214, 178};
    const Rgb timber{92, 58, 34};
    const double middle = kWallHeight / 2;
    const bool post = along < 0.09 || along > 0.91;
    const bool beam = up < 5 || up > kWallHeight - 5 || std::abs(up - middle) < 2.5;
    const bool brace = up < middle && std::abs(up - (0.09 + along * 0.82) * middle) < 2.6;
    if (post || beam || brace) {
        return timber * (1.0 + 0.05 * std::sin(up * 0.9 + along * 7));
    }
    return plaster * (1.0 + 0.025 * Jitter(static_cast<int>(along * 30), static_cast<int>(up), 7));
}

Rgb Window(double along, double up) {
    const Rgb frame{80, 52, 30};
    const Rgb glass{104, 148, 196};
    const double a0 = 0.24, a1 = 0.76, h0 = 26, h1 = 62;
    if (along >= a0 && along <= a1 && up >= h0 && up <= h1) {
        const bool border = along < a0 + 0.06 || along > a1 - 0.06 || up < h0 + 3 || up > h1 - 3;
        const bool bars = std::abs(along - 0.5) < 0.03 || std::abs(up - 46) < 1.2;
        if (border || bars) {
            return frame;
        }
        const double shine = (along - a0) * 40 - (up - h0) * 0.5;
        return Mix(glass, Rgb{200, 225, 245}, shine > 4 && shine < 7 ? 0.6 : 0.0);
    }
    if (along >= a0 - 0.04 && along <= a1 + 0.04 && up >= h0 - 4 && up < h0) {
        return {196, 190, 176}; // the sill
    }
    return Stone(along, up, 3);
}

Rgb Door(double along, double up) {
    const Rgb frame{66, 42, 24};
    const Rgb wood{146, 94, 48};
    if (along < 0.1 || along > 0.9 || up > kWallHeight - 8) {
        return frame * (1.0 + 0.04 * Jitter(static_cast<int>(up / 4), 0, 5));
    }
    if (std::abs(up - 16) < 2 || std::abs(up - 56) < 2) {
        return {58, 58, 64}; // iron bands
    }
    if (std::hypot((along - 0.76) * 44, up - 38) < 2.2) {
        return {236, 190, 60}; // the handle
    }
    const double plank = (along - 0.1) / 0.16;
    if (Frac(plank) < 0.1) {
        return wood * 0.6;
    }
    return wood * (1.0 + 0.08 * Jitter(static_cast<int>(plank), 1, 9) + 0.03 * std::sin(up * 0.7));
}

// ------------------------------------------------------------------ tiles

using Painter = std::function<void(TileCanvas&)>;

// A wall piece whose face shows surface(along, up); along runs from the
// piece's end towards x - 1 or y - 1 to its other end.
Painter WallAlongY(std::function<Rgb(double, double)> surface, Rgb topColour) {
    return [=](TileCanvas& canvas) {
        BoxLook look{[=](double along, double up) { return surface(1.0 - along, up); },
                     [=](double along, double up) { return surface(along, up); },
                     [=](double, double) { return topColour; }};
        DrawBox(canvas, {1.0 - kWallThickness, 0.0, 0.0}, {1.0, 1.0, kWallHeight}, look);
    };
}

Painter WallAlongX(std::function<Rgb(double, double)> surface, Rgb topColour) {
    return [=](TileCanvas& canvas) {
        BoxLook look{[=](double along, double up) { return surface(along, up); },
                     [=](double along, double up) { return surface(1.0 - along, up); },
                     [=](double, double) { return topColour; }};
        DrawBox(canvas, {0.0, 1.0 - kWallThickness, 0.0}, {1.0, 1.0, kWallHeight}, look);
    };
}

Painter CornerPost(std::function<Rgb(double, double)> surface, Rgb topColour) {
    return [=](TileCanvas& canvas) {
        const double t = kWallThickness + 0.04;
        BoxLook look{[=](double along, double up) { return surface(along * 4, up); },
                     [=](double along, double up) { return surface(along * 4, up); },
                     [=](double, double) { return topColour; }};
        DrawBox(canvas, {1.0 - t, 1.0 - t, 0.0}, {1.0 + 0.02, 1.0 + 0.02, kWallHeight + 4}, look);
    };
}

Painter Floor(std::function<Rgb(double u, double v)> surface) {
    return [=](TileCanvas& canvas) {
        DrawFace(canvas, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, [&](double a, double b, double e) {
            return std::optional<Rgb>(e < 0.8 ? surface(a, b) * 0.78 : surface(a, b));
        });
    };
}

Rgb WoodFloor(double u, double v) {
    const Rgb wood{158, 106, 58};
    const double planks = 5.0;
    const int plank = static_cast<int>(std::floor(v * planks));
    if (Frac(v * planks) < 0.12) {
        return wood * 0.55;
    }
    const double joint = Frac(u + 0.37 * plank);
    if (joint < 0.035) {
        return wood * 0.6;
    }
    const double grain = 0.04 * std::sin(u * 55 + plank * 2.1) + 0.03 * std::sin(u * 13 + plank);
    return wood *
           (1.0 + 0.1 * Jitter(plank, static_cast<int>(std::floor(u + 0.37 * plank)), 11) + grain);
}

Rgb StonePaving(double u, double v) {
    const Rgb stone{168, 168, 162};
    const double slabs = 3.0;
    const double su = u * slabs + (static_cast<int>(std::floor(v * slabs)) % 2 != 0 ? 0.5 : 0.0);
    const double sv = v * slabs;
    if (Frac(su) < 0.07 || Frac(sv) < 0.07) {
        return {112, 110, 104};
    }
    return stone * (1.0 + 0.1 * Jitter(static_cast<int>(std::floor(su)),
                                       static_cast<int>(std::floor(sv)), 13));
}

constexpr double kRoofRise = 12.0; // 3 z units per cell

Rgb Shingles(double across, double up, int seed) {
    const Rgb tile{176, 74, 46};
    const double rows = 4.0;
    const int row = static_cast<int>(std::floor(up * rows));
    const double along = across * 4.0 + (row % 2 != 0 ? 0.5 : 0.0);
    if (Frac(up * rows) < 0.16) {
        return tile * 0.55; // the shadow under each row
    }
    if (Frac(along) < 0.07) {
        return tile * 0.7;
    }
    return tile * (1.0 + 0.1 * Jitter(static_cast<int>(std::floor(along)), row, seed));
}

// A roof slope over the whole cell. lowAtFront: the edge towards y + 1 is
// the low one (the slope faces the viewer's left and is lit).
Painter RoofSlope(bool lowAtFront) {
    return [=](TileCanvas& canvas) {
        const double light = lowAtFront ? 1.05 : 0.78;
        const Point3 origin{0, 0, lowAtFront ? kRoofRise : 0.0};
        const Point3 alongV{0, 1, lowAtFront ? -kRoofRise : kRoofRise};
        DrawFace(canvas, origin, {1, 0, 0}, alongV, [&](double a, double b, double e) {
            // "up" counts from the eave towards the ridge.
            const double up = lowAtFront ? 1.0 - b : b;
            const Rgb shingle = Shingles(a, up, lowAtFront ? 21 : 22) * light;
            return std::optional<Rgb>(e < 1.0 ? shingle * 0.8 : shingle);
        });
    };
}

Painter RidgeCap() {
    return [](TileCanvas& canvas) {
        const Rgb cap{124, 48, 32};
        BoxLook look{
            [=](double along, double) { return cap * (Frac(along * 4) < 0.1 ? 0.7 : 1.0); },
            [=](double, double) { return cap; },
            [=](double u, double) { return cap * (Frac(u * 4) < 0.1 ? 0.75 : 1.1); }};
        DrawBox(canvas, {0.0, 0.86, -3.0}, {1.0, 1.14, 4.0}, look);
    };
}

Painter Stairs() {
    return [](TileCanvas& canvas) {
        const Rgb wood{150, 100, 56};
        for (int k = 0; k < 4; ++k) {
            BoxLook look{
                [=](double along, double) { return wood * (1.0 + 0.05 * std::sin(along * 30)); },
                [=](double, double up) { return Frac(up / 5.0) < 0.2 ? wood * 0.7 : wood * 0.95; },
                [=](double u, double) { return wood * (1.06 + 0.05 * std::sin(u * 40)); }};
            DrawBox(canvas, {0.06, k / 4.0, 0.0}, {0.94, (k + 1) / 4.0, 5.0 * (k + 1)}, look);
        }
    };
}

// A barrel standing in the middle of the cell, drawn on the canvas directly:
// a cylinder is not made of flat faces.
void DrawBarrel(TileCanvas& canvas) {
    const Rgb wood{150, 96, 50};
    const Rgb iron{62, 62, 68};
    const double cx = 22.0, baseY = kCanvasHeight - 22.0, height = 34.0;
    const double rx = 10.5, ry = rx / 2.0;
    const double topY = baseY - height;
    for (int y = 0; y < kCanvasHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) {
            const double px = x + 0.5 - cx, py = y + 0.5;
            if (std::abs(px) > rx) {
                continue;
            }
            const double s = px / rx;
            const double e = ry * std::sqrt(1.0 - s * s);
            const double angle = std::asin(s);
            const double light = 0.62 + 0.45 * std::cos(angle + 0.55);
            if (py >= topY - e && py <= topY + e) {
                // The lid: rings of the top planks, with a dark rim.
                const double r = std::hypot(px / rx, (py - topY) / ry);
                Rgb lid = wood * 1.1;
                if (r > 0.8) {
                    lid = iron * 1.2;
                } else if (Frac((px + 30) / 4.0) < 0.2) {
                    lid = wood * 0.75;
                }
                canvas.Put(x, y, lid);
            } else if (py > topY + e && py <= baseY + e) {
                const double up = baseY + e - py; // height above the floor, at the front
                Rgb body = wood;
                if (std::abs(up - 7) < 1.6 || std::abs(up - height + 7) < 1.6) {
                    body = iron;
                } else if (Frac((angle + 2.0) / 0.42) < 0.14) {
                    body = wood * 0.7; // between the staves
                }
                const bool rim = std::abs(px) > rx - 1.0 || py > baseY + e - 1.0;
                canvas.Put(x, y, rim ? body * light * 0.55 : body * light);
            }
        }
    }
}

Painter Barrel() {
    return DrawBarrel;
}

// The world's banner: red cloth with a golden border and a golden shield,
// hanging on the outer face of a wall along y from a short rod.
Painter Banner() {
    return [](TileCanvas& canvas) {
        const Rgb red{196, 30, 36};
        const Rgb gold{236, 186, 48};
        const double top = 44.0, bottom = 2.0, length = top - bottom;
        const double u = 1.03;
        DrawFace(canvas, {u, 0.18, top}, {0, 0.64, 0}, {0, 0, -length},
                 [&](double a, double b, double e) -> std::optional<Rgb> {
                     const double down = b * length;
                     // A swallowtail: the middle of the lower end is cut away.
                     const double notch = 9.0 * (1.0 - std::abs(2 * a - 1));
                     if (down > length - notch) {
                         return std::nullopt;
                     }
                     Rgb c = red;
                     const bool border =
                         a < 0.09 || a > 0.91 || down < 3.5 || down > length - notch - 3.0;
                     const double sa = (a - 0.5) / 0.24, sd = (down - 17.0) / 11.0;
                     const bool shield = std::abs(sa) <= 1.0 && sd >= -1.0 &&
                                         (sd <= 0.2 || std::hypot(sa, (sd - 0.2) / 0.8) <= 1.0);
                     if (border) {
                         c = gold;
                     } else if (shield) {
                         const bool cross = std::abs(sa) < 0.2 || std::abs(sd + 0.25) < 0.18;
                         c = cross ? red * 0.9 : gold;
                     }
                     return Outlined(c * 0.9, e * 1.5);
                 });
        // The rod it hangs from.
        DrawBox(canvas, {1.0, 0.12, top}, {1.07, 0.88, top + 2.5}, Plain({70, 60, 50}));
    };
}

// The world's lantern: an iron lantern with glowing glass on a bracket, for
// the outer face of a wall along x.
Painter Lantern() {
    return [](TileCanvas& canvas) {
        const Rgb iron{50, 48, 52};
        const Rgb glow{255, 214, 96};
        DrawBox(canvas, {0.47, 1.0, 26.0}, {0.53, 1.2, 28.5}, Plain(iron)); // the bracket
        DrawBox(canvas, {0.49, 1.13, 22.0}, {0.51, 1.16, 26.0}, Plain(iron));
        BoxLook glass{[=](double along, double up) {
                          const bool bar =
                              Frac((along - 0.39) / 0.22 * 2) < 0.2 || up < 6 || up > 19;
                          return bar ? iron : glow;
                      },
                      [=](double along, double up) {
                          const bool bar =
                              Frac((along - 1.04) / 0.22 * 2) < 0.2 || up < 6 || up > 19;
                          return bar ? iron : glow * 1.3;
                      },
                      [=](double, double) { return iron; }};
        DrawBox(canvas, {0.39, 1.04, 4.0}, {0.61, 1.26, 21.0}, glass);
        DrawBox(canvas, {0.42, 1.07, 21.0}, {0.58, 1.23, 24.0}, Plain(iron * 1.3)); // the cap
        DrawBox(canvas, {0.44, 1.09, 1.0}, {0.56, 1.21, 4.0}, Plain(iron * 1.3));   // the foot
    };
}

// ------------------------------------------------------------------ file layout

using bv::encode::Bytes;

// A drawn tile in the file's form. Gaps of one or two pixels stay inside a
// run as transparent pixels; longer ones start a new run.
Bytes EncodeTile(const TileCanvas& canvas) {
    int firstRow = kCanvasHeight;
    for (int y = 0; y < kCanvasHeight && firstRow == kCanvasHeight; ++y) {
        for (int x = 0; x < kTileWidth; ++x) {
            if (canvas.At(x, y)) {
                firstRow = y;
                break;
            }
        }
    }
    std::vector<bv::encode::TileRow> rows;
    for (int y = firstRow; y < kCanvasHeight; ++y) {
        bv::encode::TileRow& row = rows.emplace_back();
        int x = 0;
        int end = 0; // the end of the run before, as the next run's skip counts from there
        while (x < kTileWidth) {
            if (!canvas.At(x, y)) {
                ++x;
                continue;
            }
            int last = x;
            for (int k = x + 1; k < kTileWidth; ++k) {
                if (canvas.At(k, y)) {
                    last = k;
                } else if (k - last > 2) {
                    break;
                }
            }
            bv::encode::TileRun& run = row.emplace_back();
            run.skip = static_cast<std::uint16_t>(x - end);
            for (int k = x; k <= last; ++k) {
                run.pixels.push_back(canvas.At(k, y).value_or(std::uint16_t{0x7FFF}));
            }
            end = last + 1;
            x = last + 1;
        }
    }
    return bv::encode::TileBytes(kTileWidth, rows);
}

// One pair of art files: entries from 0 to the highest entry used, each
// without a tile unless one is given.
struct ArtPair {
    std::map<std::size_t, Bytes> tiles; // by entry number
    std::size_t lastEntry = 0;

    void Build(Bytes& index, Bytes& data) const {
        for (const auto& [entry, tile] : tiles) {
            bv::encode::AddArtTile(index, data, entry, tile);
        }
        if (index.size() < 12 * (lastEntry + 1)) {
            bv::encode::SetArtEntry(index, lastEntry, -1, 0);
        }
    }
};

bool WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        std::cerr << "make_sample_art: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_sample_art OUTPUT_FOLDER\n";
        return 2;
    }
    std::string folder = argv[1];
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }

    const Rgb stoneTop{120, 118, 112};
    const Rgb timberTop{92, 58, 34};
    auto stone = [](double along, double up) { return Stone(along, up, 1); };

    const std::vector<std::pair<int, Painter>> tiles = {
        {150, WallAlongY(stone, stoneTop)},
        {151, WallAlongX(stone, stoneTop)},
        {152, CornerPost(stone, stoneTop)},
        {160, WallAlongY(Plaster, timberTop)},
        {161, WallAlongX(Plaster, timberTop)},
        {162, CornerPost(
                  [](double, double up) {
                      return Rgb{92, 58, 34} * (1 + 0.04 * std::sin(up));
                  },
                  timberTop)},
        {170, WallAlongY(Window, stoneTop)},
        {171, WallAlongX(Window, stoneTop)},
        {180, WallAlongY(Door, timberTop)},
        {181, WallAlongX(Door, timberTop)},
        {190, Stairs()},
        {1301, Floor(WoodFloor)},
        {1302, Floor(StonePaving)},
        {1401, RoofSlope(false)},
        {1402, RoofSlope(true)},
        {1403, RidgeCap()},
        {1999, Barrel()},
        {0x8001, Banner()},
        {0x8002, Lantern()},
    };

    ArtPair client, world;
    client.lastEntry = 0x4000 + 2200; // id 2200 is in the index, without a tile
    for (const auto& [id, paint] : tiles) {
        TileCanvas canvas;
        paint(canvas);
        ArtPair& pair = bv::encode::IsWorldArtId(id) ? world : client;
        const std::size_t entry = bv::encode::ArtEntry(id);
        pair.tiles[entry] = EncodeTile(canvas);
        pair.lastEntry = std::max(pair.lastEntry, entry);
    }

    Bytes artIndex, artData, worldIndex, worldData;
    client.Build(artIndex, artData);
    world.Build(worldIndex, worldData);
    const bool written = WriteFile(folder + "artidx.mul", artIndex) &&
                         WriteFile(folder + "art.mul", artData) &&
                         WriteFile(folder + "bvartidx.mul", worldIndex) &&
                         WriteFile(folder + "bvart.mul", worldData);
    return written ? 0 : 1;
}
