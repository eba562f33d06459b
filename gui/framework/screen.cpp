/*
 * Moves menu pages through the phases requested, entering, active and leaving, and keeps the
 * history of the layer that shows them. The Show and Back calls meet in SwitchTo: the old page is
 * told to leave and waits in transitioning while it is still shown, and the new one becomes
 * current. Update then advances the phases, with the handler deciding when an enter or a leave is
 * finished. Load has to come before Start, since it sets the node that Start prepares. The screens
 * list owns the pages; history, current and transitioning hold plain pointers to them.
 */
#include "gui/framework/screen.h"

#include <algorithm>
#include <cstring>

namespace GUI {

namespace {

tAbstractClassRTI g_handlerRti("cGUIScreenHandler");
tAbstractClassRTI g_collectionRti("cGUIScreenCollection");

// Neither string needs a terminator. Two empty names are equal, and their data pointers, which may
// be null, are not passed to memcmp.
bool sameName(Qd::PureString a, Qd::PureString b)
{
    return a.length == b.length && (a.length == 0 || std::memcmp(a.data, b.data, static_cast<size_t>(a.length)) == 0);
}

void removeFrom(std::vector<cGUIScreen*>& list, cGUIScreen* screen)
{
    list.erase(std::remove(list.begin(), list.end(), screen), list.end());
}

} // namespace

// ---- Handler.

cClassRTIBase* cGUIScreenHandler::GetStaticClassRTI() { return &g_handlerRti; }
cClassRTIBase* cGUIScreenHandler::GetClassRTI() const { return &g_handlerRti; }

// A handler without a group has nothing to wait for and is finished at once.
bool cGUIScreenHandler::UpdateLeave(float) { return !group || !group->IsActiveOrBusy(); }

// ---- Screen.

cGUIScreen::cGUIScreen(Qd::PureString screenName, cGUIScreenHandler* h, Qd::PureString movieFile,
                       cGUIScreenCollection* owner)
    : handler(h), collection(owner)
{
    // A null name gets length 0 and a longer one is cut to 32 bytes. A full buffer has no
    // terminator, so the name must be read through nameLength. Lookups compare whole lengths: a
    // 40-byte name is stored as 32 bytes and is not found by its 40.
    nameLength = std::clamp<Qd::s32>(screenName.data ? screenName.length : 0, 0, kMaxName);
    if (nameLength > 0)
        std::memcpy(name, screenName.data, static_cast<size_t>(nameLength));
    if (handler) {
        handler->screen = this;
        handler->group = &group;
        handler->collection = collection;
    }
    group.SetEventTarget(this, &cGUIScreen::GroupEvent);
    movie = new cGUIQDMovie(movieFile);
}

cGUIScreen::~cGUIScreen()
{
    Unbind();
    // Deleted in the body, while the group the handler points at still exists; members are
    // destroyed after it.
    delete handler;
}

void cGUIScreen::GroupEvent(void* target, Qd::s32 kind, Qd::s32 id)
{
    auto* self = static_cast<cGUIScreen*>(target);
    if (self->handler)
        self->handler->OnEvent(kind, id);
}

void cGUIScreen::Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources, cGUISceneContext* scene)
{
    cGUIQDMovie* m = movie.Get();
    m->Load(scene ? scene->renderList : nullptr, &resources);
    node = m->Root();
    // The movie is loaded and node set before the handler's Load runs. The group follows, so
    // components the handler adds to it in Load are loaded too.
    if (handler)
        handler->Load(loadEvents);
    group.Load();
}

void cGUIScreen::FinishLoad(cGUIUploadContext* upload)
{
    if (handler)
        handler->FinishLoad(upload);
}

void cGUIScreen::Start()
{
    if (node)
        node->Prepare();
    if (handler)
        handler->Start();
    group.Start();
}

void cGUIScreen::Enter(Qd::s32 parameter)
{
    shown = 1;
    phase = PhaseEnterRequested;
    if (handler)
        handler->OnEnter(parameter);
    // A step of no time lets a ready screen start within this call: with the default handler the
    // phase goes from 1 through 2 to 4 here. A handler that is not ready keeps it at 1 for later
    // updates.
    Update(0.0f);
}

bool cGUIScreen::Leave(Qd::s32 parameter)
{
    if (!shown)
        return true;
    // Nothing has been activated in this phase, so there is no leave to play: the screen stops
    // without OnLeave.
    if (phase == PhaseEnterRequested) {
        Stop();
        return true;
    }
    group.Deactivate();
    if (handler)
        handler->OnLeave(parameter);
    phase = PhaseLeaving;
    // A leave with nothing to play ends inside this call, and IsShown is then false on return,
    // which SwitchTo tests.
    Update(0.0f);
    return true;
}

void cGUIScreen::Stop()
{
    // The handler is told before the group and the movie are shut down. A stopped screen can be
    // stopped again, so OnStop may come twice in a row.
    if (handler)
        handler->OnStop();
    group.Stop();
    shown = 0;
    phase = PhaseNone;
    cGUIQDMovie* m = movie.Get();
    if (m && m->active)
        m->Deactivate();
}

void cGUIScreen::Update(float dt)
{
    // Runs before the phase is looked at, so the default UpdateLeave judges the group by this
    // frame's state.
    group.Update(dt);
    switch (phase) {
    case PhaseEnterRequested: {
        if (handler && !handler->IsReadyToEnter(dt))
            return;
        cGUIQDMovie* m = movie.Get();
        m->RefreshActive();
        // A screen shown again during its leave can still have an active movie, which is then not
        // activated a second time.
        if (!m->active)
            m->Activate();
        group.Activate();
        m->Update(0.0f);
        if (handler)
            handler->OnActivated();
        phase = PhaseEntering;
        [[fallthrough]];
    }
    case PhaseEntering:
        // Input is accepted as soon as the phase is active; UpdateActive starts with the next
        // update.
        if (!handler || handler->UpdateEnter(dt))
            phase = PhaseActive;
        break;
    case PhaseLeaving:
        if (!handler || handler->UpdateLeave(dt))
            Stop();
        break;
    case PhaseActive:
        if (handler)
            handler->UpdateActive(dt);
        break;
    default:
        break;
    }
}

bool cGUIScreen::HandleKey(const sGUIKeyEvent& event)
{
    if (phase != PhaseActive)
        return false;
    return handler && handler->HandleKey(event);
}

bool cGUIScreen::HandleTouch(const sGUITouchEvent& event)
{
    if (phase != PhaseActive)
        return false;
    return handler && handler->HandleTouch(event);
}

void cGUIScreen::HandleDrag(const sGUIDragEvent& event)
{
    if (phase == PhaseActive && handler)
        handler->HandleDrag(event);
}

void cGUIScreen::Render()
{
    cGUIQDMovie* m = movie.Get();
    if (!m || !m->active)
        return;
    // Render gets no dt, so the step comes from the GUI. The transforms are synced before
    // OnRender, which then sees this frame's positions.
    if (m->root && !m->linkedRoot) {
        m->root->Update(guiInstance().StepTime());
        m->root->SyncTransforms();
    }
    if (handler)
        handler->OnRender();
}

void cGUIScreen::PostRender()
{
    cGUIQDMovie* m = movie.Get();
    if (m && m->active && handler)
        handler->OnPostRender();
}

// ---- Collection.

cClassRTIBase* cGUIScreenCollection::GetStaticClassRTI() { return &g_collectionRti; }
cClassRTIBase* cGUIScreenCollection::GetClassRTI() const { return &g_collectionRti; }

cGUIScreenCollection::~cGUIScreenCollection() { DeleteScreens(); }

void cGUIScreenCollection::DeleteScreens()
{
    if (current)
        current->Stop();
    for (cGUIScreen* s : transitioning)
        s->Stop();
    // The lists that merely point at screens are emptied before the deletes. A second call, as
    // from a destructor after Shutdown, finds nothing to do.
    current = nullptr;
    transitioning.clear();
    history.clear();
    for (cGUIScreen* s : screens)
        delete s;
    screens.clear();
}

void cGUIScreenCollection::Shutdown() { DeleteScreens(); }

void cGUIScreenCollection::Load(Qd::TextureLoadEvents* loadEvents, cGUIResourceSet& resources)
{
    for (cGUIScreen* s : screens)
        s->Load(loadEvents, resources, scene);
    current = nullptr;
}

void cGUIScreenCollection::FinishLoad(cGUIUploadContext* upload)
{
    for (cGUIScreen* s : screens)
        s->FinishLoad(upload);
}

void cGUIScreenCollection::Start()
{
    for (cGUIScreen* s : screens)
        s->Start();
}

void cGUIScreenCollection::Update(float dt)
{
    // A screen's update may stop it: walk a copy.
    std::vector<cGUIScreen*> leaving = transitioning;
    // Tested right before the update, because an earlier screen's update may have stopped this
    // one.
    for (cGUIScreen* s : leaving)
        if (s->IsShown())
            s->Update(dt);
    transitioning.erase(std::remove_if(transitioning.begin(), transitioning.end(),
                                       [](cGUIScreen* s) { return !s->IsShown(); }),
                        transitioning.end());
    if (current)
        current->Update(dt);
    // StopAll is virtual, so a derived layer's version runs here, and it runs again in each update
    // while nothing is shown.
    if (!IsActive())
        StopAll();
}

void cGUIScreenCollection::PreRender()
{
    for (cGUIScreen* s : transitioning)
        s->Render();
    if (current)
        current->Render();
}

void cGUIScreenCollection::SecondPass()
{
    for (cGUIScreen* s : transitioning)
        s->PostRender();
    if (current)
        current->PostRender();
}

bool cGUIScreenCollection::HandleKey(const sGUIKeyEvent& event) { return current && current->HandleKey(event); }

bool cGUIScreenCollection::HandleTouch(const sGUITouchEvent& event)
{
    return current && current->HandleTouch(event);
}

void cGUIScreenCollection::HandleDrag(const sGUIDragEvent& event)
{
    if (current)
        current->HandleDrag(event);
}

cGUIScreen* cGUIScreenCollection::AddScreen(Qd::PureString screenName, Qd::PureString movieFile,
                                            cGUIScreenHandler* handler)
{
    auto* s = new cGUIScreen(screenName, handler, movieFile, this);
    screens.push_back(s);
    return s;
}

Qd::s32 cGUIScreenCollection::FindScreen(Qd::PureString screenName) const
{
    // The first match wins: a later screen of the same name cannot be reached by name.
    for (size_t i = 0; i < screens.size(); ++i)
        if (sameName(screens[i]->Name(), screenName))
            return static_cast<Qd::s32>(i);
    return -1;
}

cGUIScreen* cGUIScreenCollection::ScreenNamed(Qd::PureString screenName) const
{
    Qd::s32 i = FindScreen(screenName);
    return i < 0 ? nullptr : screens[static_cast<size_t>(i)];
}

void cGUIScreenCollection::SwitchTo(cGUIScreen* target, Qd::s32 enterParameter, Qd::s32 leaveParameter, bool enter)
{
    if (current) {
        cGUIScreen* old = current;
        old->Leave(leaveParameter);
        // A screen whose leave ended at once is not kept. The search prevents a double entry,
        // which would update and draw it twice a frame.
        if (old->IsShown() && std::find(transitioning.begin(), transitioning.end(), old) == transitioning.end())
            transitioning.push_back(old);
    }
    // Set before Enter, so the target's handler already finds itself current. A null target leaves
    // the layer without a current screen while the old one plays out.
    current = target;
    if (!target)
        return;
    // The target may still be leaving, or be the old screen itself when the current one is reset.
    removeFrom(transitioning, target);
    if (enter)
        target->Enter(enterParameter);
}

void cGUIScreenCollection::ShowScreen(Qd::PureString screenName, Qd::s32 enterParameter, Qd::s32 leaveParameter)
{
    cGUIScreen* target = ScreenNamed(screenName);
    if (!target || target == current)
        return;
    SwitchTo(target, enterParameter, leaveParameter);
    // A screen may be listed more than once: showing A, B and A again gives the history A, B, A.
    history.push_back(target);
}

void cGUIScreenCollection::ShowScreenReset(Qd::PureString screenName, Qd::s32 enterParameter)
{
    // The current screen leaves and the history goes before the name is
    // looked up: an unknown name leaves the collection without a screen.
    cGUIScreen* target = ScreenNamed(screenName);
    history.clear();
    // During a pending orientation change the target becomes current but does not enter; its Enter
    // is left to whoever completes the change.
    bool enter = !guiInstance().OrientationPending();
    SwitchTo(target, enterParameter, 0, enter);
    if (target)
        history.push_back(target);
}

void cGUIScreenCollection::ShowScreenOver(Qd::PureString backName, Qd::PureString screenName, Qd::s32 enterParameter,
                                          Qd::s32 leaveParameter)
{
    cGUIScreen* back = ScreenNamed(backName);
    cGUIScreen* target = ScreenNamed(screenName);
    // The history becomes back, target, so Back(1) leads to a screen that need not have been shown
    // before.
    history.clear();
    if (back)
        history.push_back(back);
    SwitchTo(target, enterParameter, leaveParameter);
    if (target)
        history.push_back(target);
}

void cGUIScreenCollection::Back(Qd::s32 n, Qd::s32 enterParameter)
{
    // One entry must remain: with A, B, C, Back(2) returns to A and Back(3) is ignored.
    if (n <= 0 || n >= HistoryDepth())
        return;
    history.resize(history.size() - static_cast<size_t>(n));
    cGUIScreen* top = history.back();
    // The history stays shortened even when no switch is needed, as with A, B, A and n = 2.
    if (top == current)
        return;
    SwitchTo(top, enterParameter, 0);
}

void cGUIScreenCollection::BackTo(Qd::PureString screenName)
{
    cGUIScreen* target = ScreenNamed(screenName);
    if (!target || target == current)
        return;
    for (size_t i = 0; i < history.size(); ++i)
        if (history[i] == target) {
            // Drops what lies above the first occurrence: in A, B, C, D a return to B has i = 1
            // and calls Back(2).
            Back(HistoryDepth() - 1 - static_cast<Qd::s32>(i), 0);
            return;
        }
}

void cGUIScreenCollection::BackToRoot()
{
    if (HistoryDepth() > 1)
        Back(HistoryDepth() - 1, 0);
}

void cGUIScreenCollection::InsertIntoHistory(Qd::PureString screenName)
{
    cGUIScreen* target = ScreenNamed(screenName);
    if (!target || target == current)
        return;
    // Goes just below the top: B put into A, C gives A, B, C, so Back(1) from C reaches B.
    if (history.empty())
        history.push_back(target);
    else
        history.insert(history.end() - 1, target);
}

void cGUIScreenCollection::LeaveCurrentScreen(Qd::s32 parameter)
{
    if (!current)
        return;
    cGUIScreen* old = current;
    current = nullptr;
    old->Leave(parameter);
    // Added even if the leave has already ended; the next Update drops it. The history is kept.
    if (std::find(transitioning.begin(), transitioning.end(), old) == transitioning.end())
        transitioning.push_back(old);
}

void cGUIScreenCollection::StopAll()
{
    // Stops at once, without playing a leave. The screens themselves stay and can be shown again.
    if (current)
        current->Stop();
    for (cGUIScreen* s : transitioning)
        s->Stop();
    current = nullptr;
    transitioning.clear();
    history.clear();
    menuSpot = infoPaneSpot = nullptr;
}

} // namespace GUI
