// Craters replace the old ground near their centre by the local mean and blend out to it.
#include "terrain/crater.h"

#include "platform/kernel/global_memory.h"
#include "terrain/terrain_state.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace terrain {

using namespace win16;

namespace {

constexpr int TemplateLimit = 40;
constexpr int MinHeight = 1000;
constexpr int MaxHeight = 64000;

double SquaredDistance(int i, int j, int R) {
    double a = double(i) / R;
    double b = double(j) / R;
    return a * a + b * b;
}

// A template entry with what does not depend on a cell's old height worked out once for the
// up to four cells it serves: the same doubles BlendCell computes, so the same heights.
struct Entry {
    double h, w, rest; // rest is (1 - w) x (h + mean)
};

Entry EntryAt(const float* e, double mean) {
    double h = e[0], w = e[1];
    return {h, w, (1.0 - w) * (h + mean)};
}

void Blend(WORD& cell, const Entry& e) {
    long n = long(e.w * (e.h + cell) + e.rest);
    cell = WORD(std::clamp<long>(n, MinHeight, MaxHeight));
}

#if defined(__SSE2__)
// Two neighbouring entries as pairs of doubles, worked out by the same operations as Entry, and
// blended into two neighbouring cells as Blend does: the same heights, two at a time. Clamping
// before truncating gives what truncating and then clamping gives, for every height possible.
struct EntryPair {
    __m128d h, w, rest;
};

EntryPair EntriesAt(const float* e, __m128d mean) {
    __m128 four = _mm_loadu_ps(e); // h, w of this entry, then of the next
    __m128d h = _mm_cvtps_pd(_mm_shuffle_ps(four, four, _MM_SHUFFLE(2, 0, 2, 0)));
    __m128d w = _mm_cvtps_pd(_mm_shuffle_ps(four, four, _MM_SHUFFLE(3, 1, 3, 1)));
    return {h, w, _mm_mul_pd(_mm_sub_pd(_mm_set1_pd(1.0), w), _mm_add_pd(h, mean))};
}

EntryPair Swapped(const EntryPair& e) {
    return {_mm_shuffle_pd(e.h, e.h, 1), _mm_shuffle_pd(e.w, e.w, 1),
            _mm_shuffle_pd(e.rest, e.rest, 1)};
}

void BlendTwo(WORD* cells, const EntryPair& e) {
    std::uint32_t two;
    std::memcpy(&two, cells, sizeof two);
    __m128i old = _mm_unpacklo_epi16(_mm_cvtsi32_si128(int(two)), _mm_setzero_si128());
    __m128d v = _mm_add_pd(_mm_mul_pd(e.w, _mm_add_pd(e.h, _mm_cvtepi32_pd(old))), e.rest);
    v = _mm_min_pd(_mm_max_pd(v, _mm_set1_pd(MinHeight)), _mm_set1_pd(MaxHeight));
    __m128i n = _mm_shufflelo_epi16(_mm_cvttpd_epi32(v), _MM_SHUFFLE(3, 3, 2, 0));
    two = std::uint32_t(_mm_cvtsi128_si32(n));
    std::memcpy(cells, &two, sizeof two);
}

// Entries j and j + 1 into the cells both sides of the centre, in the row and its mirror.
int StampPairs(WORD* a, WORD* b, const float* line, double mean, int both) {
    int j = 1;
    const __m128d m = _mm_set1_pd(mean);
    for (; j + 1 <= both; j += 2) {
        EntryPair e = EntriesAt(line + 2 * j, m), mirrored = Swapped(e);
        BlendTwo(a + j, e);
        BlendTwo(a - j - 1, mirrored);
        if (b) {
            BlendTwo(b + j, e);
            BlendTwo(b - j - 1, mirrored);
        }
    }
    return j;
}
#else
int StampPairs(WORD*, WORD*, const float*, double, int) {
    return 1;
}
#endif

// Stamps one row of entries, entry(j) for the cells j out from the centre, into the field row
// `a` and its mirror `b` (or only `a` when b is null), both pointing at the crater's column and
// reaching `leftmost` and `rightmost` cells out. Cells 1 ... from - 1 out on both sides are
// already stamped.
template <class EntryOf>
void StampRows(WORD* a, WORD* b, const EntryOf& entry, int from, int leftmost, int rightmost) {
    const int both = std::min(leftmost, rightmost);
    Entry e = entry(0);
    Blend(a[0], e);
    if (b) {
        Blend(b[0], e);
    }
    for (int j = from; b && j <= both; ++j) {
        e = entry(j);
        Blend(a[j], e);
        Blend(a[-j], e);
        Blend(b[j], e);
        Blend(b[-j], e);
    }
    for (int j = from; !b && j <= both; ++j) {
        e = entry(j);
        Blend(a[j], e);
        Blend(a[-j], e);
    }
    for (int j = both + 1; j <= rightmost; ++j) {
        e = entry(j);
        Blend(a[j], e);
        if (b) {
            Blend(b[j], e);
        }
    }
    for (int j = both + 1; j <= leftmost; ++j) {
        e = entry(j);
        Blend(a[-j], e);
        if (b) {
            Blend(b[-j], e);
        }
    }
}

// The part of a crater's square on the field: how far it reaches each way from its centre.
struct Reach {
    int left, right, up, down;
    WORD* centre;
};

Reach ReachOf(INT x, INT y, int R) {
    const std::ptrdiff_t stride = Terrain.FieldWidth + 1;
    return {std::min(R, int(x)), std::min(R, Terrain.FieldWidth - 1 - x), std::min(R, int(y)),
            std::min(R, Terrain.FieldHeight - 1 - y), Terrain.heights + y * stride + x};
}

// Calls stamp(row, mirror, i) for each pair of rows i apart from the centre that lies on the
// field, the mirror null where there is none; a row off the field hands its mirror as the row.
template <class RowStamper> void ForEachRow(const Reach& r, const RowStamper& stamp) {
    const std::ptrdiff_t stride = Terrain.FieldWidth + 1;
    for (int i = 0; i <= std::max(r.down, r.up); ++i) {
        WORD* below = i <= r.down ? r.centre + i * stride : nullptr;
        WORD* above = i > 0 && i <= r.up ? r.centre - i * stride : nullptr;
        stamp(below ? below : above, below ? above : nullptr, i);
    }
}

} // namespace

Extent StrikeCrater(INT x, INT y, double r) {
    INT k = INT(std::max(2.0, 0.25 * r));
    WORD mean = LocalMean(x, y, k);
    int R = int(std::max(r, 2.0));
    bool stamped = false;
    if (R < TemplateLimit) {
        HGLOBAL& slot = Terrain.CraterTemplateCache[R];
        if (!slot) {
            slot = BuildCraterTemplate(R);
        }
        if (slot) {
            if (const auto* entries = static_cast<const float*>(GlobalLock(slot))) {
                StampFromTemplate(x, y, R, mean, entries);
                GlobalUnlock(slot);
                stamped = true;
            }
        }
    }
    if (!stamped) {
        StampDirect(x, y, R, mean);
    }
    return {INT(R), INT(R)};
}

WORD LocalMean(INT x, INT y, INT k) {
    if (k == 1 && IsInside(x, y)) {
        return MeanOfNine(&Cell(x - 1, y - 1));
    }
    int top = std::max(y - k, 0), bottom = std::min(y + k, Terrain.FieldHeight - 1);
    int left = std::max(x - k, 0), right = std::min(x + k, Terrain.FieldWidth - 1);
    DWORD sum = 0;
    DWORD count = 0;
    for (int row = top; row <= bottom; ++row) {
        const WORD* cells = &Cell(left, row);
        for (int i = 0; i <= right - left; ++i) {
            sum += cells[i];
        }
        count += DWORD(right - left + 1);
    }
    return WORD(sum / count);
}

void SmoothEdgeImpact(INT x, INT y) {
    Cell(x, y) = LocalMean(x, y, 1);
}

double CraterProfile(double d2) {
    double q = 2.25 * d2;
    if (q <= 1.0) {
        return Terrain.RimHeight - std::sqrt(1.0 - q);
    }
    return std::max(Terrain.RimHeight - std::sqrt(q - 1.0), 0.0);
}

double CraterWeight(double d2) {
    constexpr double Remainder = 1.0 - 0.9;
    constexpr double Scale = 1.0 / 0.9;
    double m = std::min(d2, 0.9);
    return (Remainder / (1.0 - m) - Remainder) * Scale;
}

WORD BlendCell(WORD old, double h, double w, WORD mean) {
    double v = w * (h + old) + (1.0 - w) * (h + mean);
    long n = long(v);
    return WORD(std::clamp<long>(n, MinHeight, MaxHeight));
}

HGLOBAL BuildCraterTemplate(int R) {
    DWORD side = DWORD(R + 1);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 8 * side * side);
    if (!block) {
        return 0;
    }
    auto* entries = static_cast<float*>(GlobalLock(block));
    if (!entries) {
        GlobalFree(block);
        return 0;
    }
    double depth = std::pow(double(R), 1.5);
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            double d2 = SquaredDistance(i, j, R);
            float* entry = entries + 2 * (i * (R + 1) + j);
            entry[0] = float(CraterProfile(d2) * depth);
            entry[1] = float(CraterWeight(d2));
        }
    }
    GlobalUnlock(block);
    return block;
}

void StampFromTemplate(INT x, INT y, int R, WORD mean, const float* entries) {
    const Reach reach = ReachOf(x, y, R);
    ForEachRow(reach, [&](WORD* row, WORD* mirror, int i) {
        const float* line = entries + 2 * i * (R + 1);
        int from = StampPairs(row, mirror, line, mean, std::min(reach.left, reach.right));
        StampRows(
            row, mirror, [&](int j) { return EntryAt(line + 2 * j, mean); }, from, reach.left,
            reach.right);
    });
}

void StampDirect(INT x, INT y, int R, WORD mean) {
    // The profile in doubles, a row of entries at a time, shared by the cells mirrored.
    const double depth = std::pow(double(R), 1.5), m = mean;
    const Reach reach = ReachOf(x, y, R);
    double h[FrameImageSide], w[FrameImageSide];
    ForEachRow(reach, [&](WORD* row, WORD* mirror, int i) {
        for (int j = 0; j <= std::max(reach.left, reach.right); ++j) {
            double d2 = SquaredDistance(i, j, R);
            h[j] = CraterProfile(d2) * depth;
            w[j] = CraterWeight(d2);
        }
        StampRows(
            row, mirror,
            [&](int j) {
                return Entry{h[j], w[j], (1.0 - w[j]) * (h[j] + m)};
            },
            1, reach.left, reach.right);
    });
}

} // namespace terrain
