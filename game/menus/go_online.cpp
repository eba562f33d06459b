/*
 * Answers whether online features can be used and opens a message box that returns the same
 * answer; one function pointer, shared program-wide, replaces the sign-in check when it is set.
 */
#include "game/menus/go_online.h"

#include "gui/components/indicator.h"
#include "gui/framework/message_box.h"

namespace {

bool (*g_onlineSource)() = nullptr;

} // namespace

bool appOnlineAvailable()
{
    if (g_onlineSource)
        return g_onlineSource();
    return cMETROOnlineStateIndicator::OnlineState() == cMETROOnlineStateIndicator::SignedIn;
}

void appSetOnlineAvailableSource(bool (*source)()) { g_onlineSource = source; }

bool appShowGoOnlineMessageBox()
{
    // The message-box layer keeps its own reference until the box closes.
    auto* box = new cGUIMsgBoxProcess(Qd::qdStringFromText("GO_ONLINE"), 1, 1);
    box->AddButton(Qd::qdStringFromText("MBOK"), 0, nullptr, nullptr);
    return appOnlineAvailable();
}
