// The start-up wires the avatar cache to the flow loader (avatars are
// painted only while the loader idles), the metagame to the components that
// ask of it (the collection's badges, the online indicator's picture) and
// the GUI's hold to the catalogue's icons.
#include "app/app_clock.h"
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "engine/render/texture.h"
#include "game/menus/tournament_screen.h"
#include "game/meta/avatar_textures.h"
#include "game/meta/component_sources.h"
#include "gui/components/catalogue_icons.h"
#include "gui/components/indicator.h"
#include "gui/framework/texture.h"
#include "platform/online_players.h"
#include "table/catalogue/catalogue_icon.h"
#include <gtest/gtest.h>

TEST(AvatarWiring, TheCacheAsksTheFlowLoaderWhetherItIsBusy)
{
    kvtest::HeadlessApp app;
    TextureManager::loaderBusy = nullptr;
    ASSERT_TRUE(Qd::appStartup());
    ASSERT_NE(TextureManager::loaderBusy, nullptr);
    EXPECT_EQ(TextureManager::loaderBusy(), Qd::qdFlowLoader().isLoading());
    Qd::qdFlowLoader().waitUntilSettled();
    EXPECT_FALSE(TextureManager::loaderBusy());
    Qd::appShutdown();
}

TEST(AvatarWiring, TheComponentsAskTheMetagame)
{
    kvtest::HeadlessApp app;
    guiSetCollectionBadgeSource(nullptr);
    cMETROOnlineStateIndicator::avatarSource = nullptr;
    metaCollectionBadges().tournaments = nullptr;
    ASSERT_TRUE(Qd::appStartup());
    EXPECT_EQ(guiCollectionBadgeSource(), &metaCollectionBadges());
    EXPECT_EQ(metaCollectionBadges().tournaments, &menuCollectionTournaments());
    ASSERT_NE(cMETROOnlineStateIndicator::avatarSource, nullptr);
    // The indicator's picture is a new entry of the cache (stamped on the
    // loop's clock).
    Qd::appRealClock();
    const size_t before = TextureManager::Instance()->Avatars().size();
    cGUIQDTextureData* data = cMETROOnlineStateIndicator::avatarSource(PlatformLib::OnlineID(77), 0);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(TextureManager::Instance()->Avatars().size(), before + 1);
    data->Release();
    Qd::qdFlowLoader().waitUntilSettled();
    Qd::appShutdown();
}

// The hold is given before the game configuration and the catalogue are
// read: each icon then carries a GUI texture handle, which keeps its device
// copy.
TEST(AvatarWiring, TheCatalogueIconsAreHeldByTheGui)
{
    kvtest::HeadlessApp app;
    cCatalogueIcon::holdMaker = nullptr;
    ASSERT_TRUE(Qd::appStartup());
    EXPECT_EQ(cCatalogueIcon::holdMaker, &guiHoldCatalogueIcon);
    auto* texture = new Qd::PlaneTexture();
    {
        cCatalogueIcon icon;
        icon.Set(texture);
        EXPECT_EQ(texture->referenceCount(), 3) << "the caller's, the icon's and the GUI handle's";
    }
    EXPECT_EQ(texture->referenceCount(), 1);
    texture->release();
    Qd::qdFlowLoader().waitUntilSettled();
    Qd::appShutdown();
}
