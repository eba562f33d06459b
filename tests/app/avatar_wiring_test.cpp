// The start-up wires the avatar cache to the flow loader: avatars are
// painted only while the loader idles.
#include "app/application.h"
#include "game/flow/flow_loader.h"
#include "app_fixture.h"
#include "game/meta/avatar_textures.h"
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
