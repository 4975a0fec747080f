// Impacts on the height field: the small-impact smoothing, the crater shape, both stamps.
#include "platform/kernel/global_memory.h"
#include "support/fixtures.h"
#include "terrain/crater.h"
#include "terrain/terrain.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using terrain::Cell;
using terrain::Terrain;
using testing_support::FieldTest;
using testing_support::PlatformTest;

// The change an R = 3 crater makes to a flat field, rows top to bottom.
constexpr int CraterThree[7][7] = {
    {0, 0, 0, 0, 0, 0, 0},  {0, 0, 1, 3, 1, 0, 0}, {0, 1, 0, -1, 0, 1, 0}, {0, 3, -1, -2, -1, 3, 0},
    {0, 1, 0, -1, 0, 1, 0}, {0, 0, 1, 3, 1, 0, 0}, {0, 0, 0, 0, 0, 0, 0}};

// Stamps craters on a flat 20 x 20 field of 32767, so that a cell's difference from 32767 is the
// crater's own doing. SetUp pins the height field in Terrain.heights itself, because the tests
// call the stamping functions directly instead of through a tick. StrikeImpact goes through a
// template cached by radius and StampDirect computes the shape without one; ExpectCraterThreeAt
// holds both to the same table.
class Crater : public PlatformTest {
  protected:
    void SetUp() override {
        Start({20, 20, 0, false, true});
        ASSERT_EQ(terrain::TerrainCreate(), 1);
        Terrain.heights = static_cast<win16::WORD*>(win16::GlobalLock(Terrain.HeightField));
    }
    void TearDown() override {
        // The pin and the pointer go first, because destroying the terrain frees the block they
        // refer to.
        win16::GlobalUnlock(Terrain.HeightField);
        Terrain.heights = nullptr;
        terrain::TerrainDestroy();
    }
    // Checks all 400 cells, so a stamp that strays outside its 7 x 7 square fails too. With the
    // centre at (10, 10), cell (12, 10) has dx = 2 and dy = 0, reads CraterThree[3][5] = 3 and
    // must be 32770.
    void ExpectCraterThreeAt(int cx, int cy) {
        for (int row = 0; row < 20; ++row) {
            for (int col = 0; col < 20; ++col) {
                int dy = row - cy, dx = col - cx;
                // The distance test comes before the lookup and keeps both indices within 0 ... 6.
                int delta =
                    (std::abs(dx) <= 3 && std::abs(dy) <= 3) ? CraterThree[dy + 3][dx + 3] : 0;
                EXPECT_EQ(Cell(col, row), 32767 + delta) << "column " << col << " row " << row;
            }
        }
    }
};

TEST_F(Crater, RadiusThreeFromTheTemplate) {
    // The radius is cut to a whole number, so 3.5 stamps R = 3 and fills slot 3.
    EXPECT_EQ(terrain::StrikeImpact(10, 10, 3.5).halfWidth, 3);
    EXPECT_NE(Terrain.CraterTemplateCache[3], 0);
    ExpectCraterThreeAt(10, 10);
}

TEST_F(Crater, RadiusThreeComputedDirectly) {
    // A mean window of k = 2 is what StrikeImpact uses at this radius, so both paths start from
    // the same mean.
    terrain::StampDirect(10, 10, 3, terrain::LocalMean(10, 10, 2));
    ExpectCraterThreeAt(10, 10);
}

TEST_F(Crater, RefusedTemplateMemoryStillStampsAndLeavesTheSlotEmpty) {
    // The first argument counts the allocations that still succeed, the second the locks, and -1
    // sets no limit. Here the very next allocation fails.
    win16::global_heap::FailAfter(0, -1);
    EXPECT_EQ(terrain::StrikeImpact(10, 10, 3.0).halfHeight, 3);
    EXPECT_EQ(Terrain.CraterTemplateCache[3], 0);
    ExpectCraterThreeAt(10, 10);
}

TEST_F(Crater, TemplateThatCannotBePinnedIsReleasedAndTheCraterStampedDirectly) {
    int before = win16::global_heap::LiveBlocks();
    // The template's memory is granted but its lock is refused. The height field is not affected,
    // since SetUp has already pinned it.
    win16::global_heap::FailAfter(-1, 0);
    terrain::StrikeImpact(10, 10, 3.0);
    EXPECT_EQ(Terrain.CraterTemplateCache[3], 0);
    // An unchanged block count shows that the unusable template was freed, not just left out of
    // its slot.
    EXPECT_EQ(win16::global_heap::LiveBlocks(), before);
    ExpectCraterThreeAt(10, 10);
}

TEST_F(Crater, CornerCraterStampsOnlyTheQuadrantOnTheField) {
    // This is the far corner of the clipped window, so a window one cell smaller would miss it and
    // leave the mean at 32767.
    Cell(2, 2) = 32767 + 9; // inside the clipped 3 x 3 mean window of k = 2
    terrain::StrikeImpact(0, 0, 3.0);
    // Mean of 9 cells: (9 * 32767 + 9) / 9 = 32768, one above flat.
    EXPECT_EQ(Cell(0, 0), 32768 - 2);
    // The change of -1 is taken from the mean of 32768, not from this cell's old 32767.
    EXPECT_EQ(Cell(1, 0), 32768 - 1);
    EXPECT_EQ(Cell(3, 0), 32767); // weight 1 at the edge keeps the old height
}

TEST_F(Crater, SlotsFillPerRadiusAndFlushRebuildsTheSameTemplate) {
    // 7.2 here and 7.9 below both cut to R = 7 and so share slot 7.
    terrain::StrikeImpact(10, 10, 7.2);
    ASSERT_NE(Terrain.CraterTemplateCache[7], 0);
    std::vector<char> before(win16::GlobalSize(Terrain.CraterTemplateCache[7]));
    // The bytes are copied out because the flush empties the slot they live in.
    std::memcpy(before.data(), win16::GlobalLock(Terrain.CraterTemplateCache[7]), before.size());
    win16::GlobalUnlock(Terrain.CraterTemplateCache[7]);
    terrain::TerrainFlushTemplates();
    for (win16::HGLOBAL slot : Terrain.CraterTemplateCache) {
        EXPECT_EQ(slot, 0);
    }
    // A different centre is used on purpose: a template depends on the radius alone, so its bytes
    // must not change with the position.
    terrain::StrikeImpact(5, 5, 7.9);
    ASSERT_NE(Terrain.CraterTemplateCache[7], 0);
    EXPECT_EQ(0, std::memcmp(before.data(), win16::GlobalLock(Terrain.CraterTemplateCache[7]),
                             before.size()));
    win16::GlobalUnlock(Terrain.CraterTemplateCache[7]);
}

TEST_F(Crater, LargeRadiiUseNoTemplate) {
    // From R = 40 up the crater is stamped directly. 56.42 lies at the top of the radii that
    // PlaceImpact gives.
    terrain::StrikeImpact(10, 10, 56.42);
    for (win16::HGLOBAL slot : Terrain.CraterTemplateCache) {
        EXPECT_EQ(slot, 0);
    }
}

class Field : public FieldTest {
  protected:
    // 90 x 70 cells reaching both ends of the height range, so that stamps clamp both ways.
    void MakeRoughField() {
        MakeField(90, 70);
        // The loop runs over the sentinel column as well, which the stamp tests then expect to
        // find unchanged. Rows are 91 cells apart and 91 % 3 = 1, so low, high and middling cells
        // alternate down the columns as well as along the rows.
        for (std::size_t i = 0; i < cells.size(); ++i) {
            cells[i] = win16::WORD(i % 3 == 0   ? 1000 + i % 60
                                   : i % 3 == 1 ? 64000 - i % 60
                                                : 20000 + (i * 7919) % 20000);
        }
    }
};

TEST_F(Field, SmallImpactAveragesTheCellsOnTheField) {
    struct Case {
        int x, y, cells;
    };
    // Corners average 2 x 2 cells, edges 2 x 3 or 3 x 2, the inside 3 x 3.
    const Case cases[] = {{0, 0, 4}, {4, 0, 4}, {0, 3, 4}, {4, 3, 4}, {2, 0, 6},
                          {0, 1, 6}, {4, 2, 6}, {2, 3, 6}, {2, 1, 9}};
    for (const Case& c : cases) {
        MakeField(5, 4, 1000);
        // At a corner the cell is raised by 36 * 4 = 144, and 144 / 4 = 36. Any other number of
        // cells in the window would give a different mean.
        Cell(c.x, c.y) = win16::WORD(1000 + 36 * c.cells); // the mean rises by exactly 36
        terrain::SmoothSmallImpact(win16::INT(c.x), win16::INT(c.y));
        // If the window at (4, 0) took in the sentinel column, it would divide 144 by 6 and give
        // 1024.
        EXPECT_EQ(Cell(c.x, c.y), 1036) << c.x << "," << c.y;
        // Five columns and the sentinel make a stride of six, so index 5 ends row 0.
        EXPECT_EQ(cells[std::size_t(5)], 1000) << "the sentinel column is never read";
    }
}

TEST_F(Field, RadiusDecidesThePathAndTheMeanWindow) {
    struct Case {
        double r;
        int bump;    // distance of a raised cell from the centre
        bool crater; // whether the path carves a crater
        bool inMean; // whether the raised cell lies in the mean window
    };
    // The radii sit on both sides of each threshold: 3 for carving a crater, 12 for widening the
    // mean window from k = 2 to k = 3. The bumps lie at distance k, just inside the window, or at
    // k + 1, just outside it.
    const Case cases[] = {
        {2.9999999, 1, false, true}, {3.0, 2, true, true},     {3.0, 3, true, false},
        {11.999, 2, true, true},     {11.999, 3, true, false}, {12.0, 3, true, true},
        {56.42, 14, true, true},     {56.42, 15, true, false},
    };
    for (const Case& c : cases) {
        MakeField(64, 64);
        // 841 is 29 * 29, the area of the largest window here (k = 14), so even there the bump
        // lifts the mean by a whole 1.
        Cell(32 + c.bump, 32) = 32767 + 841;
        int R = int(std::max(c.r, 2.0));
        terrain::Extent e = terrain::StrikeImpact(32, 32, c.r);
        EXPECT_EQ(e.halfWidth, c.crater ? R : 0) << c.r;
        if (!c.crater) {
            EXPECT_EQ(Cell(32, 32), 32767 + 841 / 9);
            continue;
        }
        // For 11.999 a quarter is 2.99975, which cuts to k = 2 and 25 cells, and 841 / 25 raises
        // the mean by 33. For 12.0 it is k = 3 with 49 cells and a rise of 17.
        int k = int(std::max(2.0, 0.25 * c.r));
        int window = (2 * k + 1) * (2 * k + 1);
        int mean = 32767 + (c.inMean ? 841 / window : 0);
        // At the centre the old height has weight 0, so the result is the mean plus the crater's
        // depth. For R = 3 the depth is about -1.52, and 32800 - 1.52 cuts to 32798.
        double h = (std::sqrt(0.5) - 1.0) * std::pow(double(R), 1.5);
        double stored = R < 40 ? double(float(h)) : h; // templates hold 32-bit floats
        EXPECT_EQ(Cell(32, 32), int(stored + double(mean))) << c.r << " bump " << c.bump;
    }
}

// The template stamp works out two cells at a time and shares each entry's terms between the
// four mirrored cells; every cell must still get BlendCell of its entry, up to the field's
// edges, on ground rough enough to reach both ends of the height range.
TEST_F(Field, TemplateStampIsBlendCellOfEachEntry) {
    struct Case {
        int x, y, R;
        win16::WORD mean;
    };
    // Centres in the middle, on each edge and in or near corners, with odd and even radii, vary
    // how many cells are left over when they are taken in pairs.
    const Case cases[] = {
        {45, 35, 3, 33333},  {45, 35, 4, 1000},   {45, 35, 5, 64000},  {45, 35, 12, 20000},
        {45, 35, 39, 33333}, {0, 35, 7, 33333},   {89, 35, 8, 1000},   {45, 0, 9, 64000},
        {45, 69, 10, 33333}, {0, 0, 6, 1000},     {89, 69, 39, 64000}, {2, 3, 20, 33333},
        {86, 66, 11, 20000}, {44, 34, 38, 64000},
    };
    for (const Case& c : cases) {
        MakeRoughField();
        // The expected values need the heights from before the stamp, which works in place.
        const std::vector<win16::WORD> before = cells;
        win16::HGLOBAL block = terrain::BuildCraterTemplate(c.R);
        ASSERT_NE(block, 0);
        const auto* entries = static_cast<const float*>(win16::GlobalLock(block));
        terrain::StampFromTemplate(win16::INT(c.x), win16::INT(c.y), c.R, c.mean, entries);
        for (int row = 0; row < 70; ++row) {
            for (int col = 0; col <= 90; ++col) {
                int i = std::abs(row - c.y), j = std::abs(col - c.x);
                std::size_t at = std::size_t(row) * 91 + std::size_t(col);
                win16::WORD expected = before[at];
                if (i <= c.R && j <= c.R && col < 90) {
                    // A template holds one quadrant of (R + 1) * (R + 1) entries, each a height
                    // and then a weight. For R = 3, i = 1, j = 2 the pair starts at float 2 * (1 *
                    // 4 + 2) = 12.
                    const float* e = entries + 2 * (i * (c.R + 1) + j);
                    expected = terrain::BlendCell(before[at], e[0], e[1], c.mean);
                }
                ASSERT_EQ(cells[at], expected)
                    << c.x << "," << c.y << " R " << c.R << " at " << col << "," << row;
            }
        }
        win16::GlobalUnlock(block);
        // This template was built outside the cache, so the test has to free it.
        win16::GlobalFree(block);
    }
}

// The direct stamp works out a row of entries in doubles and shares each between the four
// mirrored cells; every cell must still get BlendCell of the profile at its distance.
TEST_F(Field, DirectStampIsBlendCellOfTheProfile) {
    struct Case {
        int x, y, R;
        win16::WORD mean;
    };
    // R = 3 and 40 show that the direct stamp works on both sides of the template limit. R = 99
    // reaches past every edge of the field.
    const Case cases[] = {{45, 35, 3, 33333}, {45, 35, 40, 1000}, {45, 35, 56, 64000},
                          {0, 69, 41, 33333}, {89, 0, 56, 20000}, {10, 60, 99, 64000}};
    for (const Case& c : cases) {
        MakeRoughField();
        const std::vector<win16::WORD> before = cells;
        terrain::StampDirect(win16::INT(c.x), win16::INT(c.y), c.R, c.mean);
        const double depth = std::pow(double(c.R), 1.5);
        for (int row = 0; row < 70; ++row) {
            for (int col = 0; col <= 90; ++col) {
                int i = std::abs(row - c.y), j = std::abs(col - c.x);
                std::size_t at = std::size_t(row) * 91 + std::size_t(col);
                win16::WORD expected = before[at];
                if (i <= c.R && j <= c.R && col < 90) {
                    // The distance is squared and in units of R, so it runs from 0 at the centre
                    // to 2 in the square's corners. For R = 3, i = 0, j = 2 it is 4/9, the top of
                    // the rim, and 0.7071 * 5.196 gives a height of about 3.67.
                    double a = double(i) / c.R, b = double(j) / c.R, d2 = a * a + b * b;
                    expected = terrain::BlendCell(before[at], terrain::CraterProfile(d2) * depth,
                                                  terrain::CraterWeight(d2), c.mean);
                }
                ASSERT_EQ(cells[at], expected)
                    << c.x << "," << c.y << " R " << c.R << " at " << col << "," << row;
            }
        }
    }
}

TEST(CraterShape, ProfileAndWeightAtTheirLandmarks) {
    // The profile reads the rim height from the shared state, which no fixture has filled in here.
    terrain::Terrain.RimHeight = std::sqrt(0.5);
    EXPECT_DOUBLE_EQ(terrain::CraterProfile(0.0), std::sqrt(0.5) - 1.0);
    // 4/9 is the square of 2/3, so the rim peaks at two thirds of the radius.
    EXPECT_DOUBLE_EQ(terrain::CraterProfile(4.0 / 9.0), std::sqrt(0.5));
    EXPECT_NEAR(terrain::CraterProfile(1.5 / 2.25), 0.0, 1e-12);
    EXPECT_EQ(terrain::CraterProfile(2.0), 0.0);
    EXPECT_EQ(terrain::CraterWeight(0.0), 0.0);
    EXPECT_NEAR(terrain::CraterWeight(4.0 / 9.0), 0.0889, 1e-4);
    EXPECT_NEAR(terrain::CraterWeight(0.8), 0.444, 1e-3);
    // The weight is already 1 before the radius is reached, so the stamp's outer cells keep their
    // old height.
    EXPECT_EQ(terrain::CraterWeight(0.9), 1.0);
    EXPECT_EQ(terrain::CraterWeight(2.0), 1.0);
    terrain::Terrain = {};
}

TEST(CraterShape, BlendClampsToTheHeightRange) {
    struct Case {
        win16::WORD old;
        double h, w;
        win16::WORD mean, expected;
    };
    // The result is h + w * old + (1 - w) * mean, cut to a whole number and held within 1000 ...
    // 64000. The last case gives 0.75 + 2500 + 2000 = 4500.75, so 4500; the third gives 800, which
    // is raised to 1000.
    const Case cases[] = {
        {30000, 0.0, 1.0, 20000, 30000}, {30000, -5.5, 0.0, 20000, 19994},
        {1200, -300.0, 0.0, 1100, 1000}, {63990, 20.0, 0.5, 63990, 64000},
        {5000, 0.75, 0.5, 4000, 4500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(terrain::BlendCell(c.old, c.h, c.w, c.mean), c.expected) << c.old << " " << c.h;
    }
}

} // namespace
