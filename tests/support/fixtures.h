// Fixtures: a fresh platform on the headless host, and a bare height field for crater tests.
#pragma once

#include "host/headless/headless_host.h"
#include "platform/platform.h"
#include "terrain/random.h"
#include "terrain/terrain.h"
#include "terrain/terrain_state.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace testing_support {

// Starts the platform anew on a headless screen and gives the terrain a fresh state.
class PlatformTest : public ::testing::Test {
  protected:
    void SetUp() override { Start({64, 48, 0, false, true}); }

    void Start(host::HeadlessHost::Options options, std::size_t limit = win16::DefaultMemoryLimit) {
        host = std::make_unique<host::HeadlessHost>(options);
        win16::StartPlatform(*host, limit);
        terrain::Terrain = terrain::TerrainState{};
        terrain::Random = terrain::SeededRandomState(1);
    }

    std::unique_ptr<host::HeadlessHost> host;
};

// A field of the given size held in a plain vector, with the terrain's globals pointing at it.
class FieldTest : public ::testing::Test {
  protected:
    void MakeField(int width, int height, win16::WORD level = terrain::FlatHeight) {
        terrain::Terrain = terrain::TerrainState{};
        terrain::Terrain.FieldWidth = win16::INT(width);
        terrain::Terrain.FieldHeight = win16::INT(height);
        terrain::Terrain.RimHeight = std::sqrt(0.5);
        cells.assign(std::size_t(width + 1) * height, level);
        terrain::Terrain.heights = cells.data();
    }
    void TearDown() override {
        terrain::TerrainFlushTemplates();
        terrain::Terrain = terrain::TerrainState{};
    }

    std::vector<win16::WORD> cells;
};

} // namespace testing_support
