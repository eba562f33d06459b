// A catalogue icon counts its texture, keeps the display's hold while it
// holds the texture, and its last user evicts the texture cache's entry.
#include "engine/render/texture.h"
#include "engine/render/texture_cache.h"
#include "table/catalogue/catalogue_icon.h"

#include <gtest/gtest.h>

namespace {

int g_liveHolds = 0;

// A display's hold as the GUI's is: a reference of its own.
class CountingHold final : public cCatalogueIcon::Hold {
public:
    explicit CountingHold(Qd::Texture& texture) : texture_(texture)
    {
        texture_.addReference();
        ++g_liveHolds;
    }
    ~CountingHold() override
    {
        --g_liveHolds;
        texture_.release();
    }

private:
    Qd::Texture& texture_;
};

std::unique_ptr<cCatalogueIcon::Hold> makeHold(Qd::Texture& texture) { return std::make_unique<CountingHold>(texture); }

struct CatalogueIconTest : ::testing::Test {
    void SetUp() override { cCatalogueIcon::holdMaker = &makeHold; }
    void TearDown() override { cCatalogueIcon::holdMaker = nullptr; }
};

} // namespace

TEST_F(CatalogueIconTest, TheLastIconEvictsTheCachedTextureAfterItsHoldIsGone)
{
    Qd::TextureCache& cache = Qd::qdTextureCache();
    auto* texture = new Qd::PlaneTexture();
    const Qd::s32 slot = cache.insert(texture, true); // the cache's reference and the load's
    ASSERT_EQ(texture->referenceCount(), 2);
    cCatalogueIcon a;
    a.Adopt(texture); // takes over the load's reference
    EXPECT_EQ(g_liveHolds, 1);
    EXPECT_EQ(texture->referenceCount(), 3);
    {
        cCatalogueIcon b;
        b.Set(texture);
        EXPECT_EQ(g_liveHolds, 2);
        EXPECT_EQ(texture->referenceCount(), 5);
    }
    EXPECT_EQ(g_liveHolds, 1);
    EXPECT_EQ(texture->referenceCount(), 3);
    EXPECT_TRUE(cache.hasTexture(slot)) << "another icon still shows it";
    a.Set(nullptr);
    EXPECT_EQ(a.engineTexture, nullptr);
    EXPECT_EQ(g_liveHolds, 0);
    EXPECT_FALSE(cache.hasTexture(slot)) << "the last user evicts the entry";
}

TEST_F(CatalogueIconTest, WithoutAHoldMakerTheIconHoldsTheTextureAlone)
{
    cCatalogueIcon::holdMaker = nullptr;
    auto* texture = new Qd::PlaneTexture();
    cCatalogueIcon icon;
    icon.Adopt(texture);
    EXPECT_EQ(g_liveHolds, 0);
    EXPECT_EQ(texture->referenceCount(), 1);
    icon.Set(texture); // the same texture again keeps it alive
    EXPECT_EQ(icon.engineTexture, texture);
    EXPECT_EQ(texture->referenceCount(), 1);
}
