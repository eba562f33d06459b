// The start-up wires the avatar cache to the flow loader (avatars are
// painted only while the loader idles) and the metagame to the components
// that ask of it: the collection's badges and the online indicator's picture.
#include "app/app_clock.h"
#include "app/application.h"
#include "app/flow_loader.h"
#include "app_fixture.h"
#include "game/menus/tournament_screen.h"
#include "game/meta/avatar_textures.h"
#include "game/meta/component_sources.h"
#include "gui/components/indicator.h"
#include "gui/framework/texture.h"
#include "platform/online_players.h"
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
