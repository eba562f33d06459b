#include "app/table_flow.h"
#include "table/util/score_graph.h"

#include "game/flow/flow_loader.h"
#include "app/kvl_interface.h"
#include "logic/core/gl_interface.h"
#include "logic/core/schema_digest.h"
#include "engine/io/file_system.h"
#include "logic/table/gl_table.h"
#include "engine/render/render_context.h"
#include "engine/render/render_device.h"
#include "gui/framework/message_box.h"
#include "gui/framework/render_pass.h"
#include "platform/logger.h"
#include "table/input/input_state.h"
#include "table/render/table_renderer.h"
#include "table/util/text_list.h"

#include <chrono>
#include <string>
#include <thread>
#include "platform/log_line.h"

namespace Qd {

namespace {

s32 g_gameMode = 0;
u32 g_gameSeed = 0;

using PlatformLib::logLine;

bool loaderChangePending()
{
    FlowLoader& l = qdFlowLoader();
    return l.pending() != nullptr || l.state() != FlowLoader::Idle;
}

u32 clockSeed()
{
    // The engine clock's low 32 bits.
    return static_cast<u32>(std::chrono::steady_clock::now().time_since_epoch().count());
}

} // namespace

GameFlowObject_Table* GameFlowObject_Table::Current = nullptr;

s32 appCurrentGameMode() { return g_gameMode; }
u32 appGameSeed() { return g_gameSeed; }

const char* tableRichPresenceKey(s32 mode)
{
    switch (mode) {
    case -1: return "RP_LOCAL_SPLIT";
    case 0: return "RP_TABLE";
    case 1: return "RP_ONLINEMULTI";
    case 2:
    case 3:
    case 4: return "RP_LOCALMULTI";
    default: return nullptr;
    }
}

// The flow as the load process and save and exit reach it.
class GameFlowObject_Table::SavedGameSide : public SavedGamePlayFlow, public SaveExitPlayFlow {
public:
    explicit SavedGameSide(GameFlowObject_Table& flow) : flow_(flow) {}
    void endRestoredGame() override { flow_.endGames(); }
    u32 gamesEnded() override
    {
        GLTable* t = flow_.tables_[0] ? flow_.tables_[0]->logicTable() : nullptr;
        return flow_.gamesRestarted_ + (t ? t->gamesOverCount() : 0);
    }
    bool writeSnapshot(std::vector<u8>& out, std::string& error) override
    {
        TablePlay* t = flow_.tables_[0].get();
        if (!t) {
            error = "no table runs";
            return false;
        }
        return t->saveState(out, error);
    }
    s32 tableId() override { return flow_.s_.tableId; }
    // Only a running single game with save files is worth saving.
    s64 highestScore() override
    {
        GLTable* t = saveable();
        return t && t->ballManager ? t->ballManager->highestScore() : 0;
    }
    bool gameOver() override
    {
        GLTable* t = saveable();
        return !t || !tableGameRunning(*t);
    }
    s32 menuInputMode() override
    {
        GLTable* t = flow_.tables_[0] ? flow_.tables_[0]->logicTable() : nullptr;
        return t && t->playTable ? t->playTable->menuInputMode : 0;
    }
    bool tableReady() override
    {
        return flow_.tables_[0] && flow_.tables_[0]->logicTable() && !flow_.flowChangePending();
    }
    // The host's play statistics count saved and loaded tables.
    void reportTableSaved() override { report(true); }
    void reportTableLoaded() override { report(false); }
    std::string saveFolder() override { return flow_.s_.saveFolder; }
    PlatformLib::RemoteFiles* saveFiles() override { return flow_.s_.saveFiles; }
    void exitToMainMenu() override
    {
        if (flow_.s_.pauseMenu)
            flow_.s_.pauseMenu->exitToMainMenu();
    }

private:
    void report(bool saved)
    {
        auto* host = dynamic_cast<KVLInterface*>(glHost());
        GLTable* t = flow_.tables_[0] ? flow_.tables_[0]->logicTable() : nullptr;
        if (!host || !t)
            return;
        const GLSchemaDigest digest{};
        const s64 score = t->ballManager ? t->ballManager->highestScore() : 0;
        if (saved)
            host->reportGameSaved(flow_.s_.tableId, score, 0.0f, digest);
        else
            host->reportGameLoaded(flow_.s_.tableId, score, 0.0f, digest);
    }
    GLTable* saveable() const
    {
        const GameFlowObject_Table& f = flow_;
        if (!f.started_ || !f.tables_[0] || f.mode_ != kGameModeSingle || !f.s_.saveFiles || f.flowChangePending())
            return nullptr;
        return f.tables_[0]->logicTable();
    }
    GameFlowObject_Table& flow_;
};

GameFlowObject_Table::GameFlowObject_Table(const TableFlowServices& services)
    : s_(services), savedSide_(std::make_unique<SavedGameSide>(*this))
{
    Current = this;
    setRunning();
}

GameFlowObject_Table::~GameFlowObject_Table()
{
    GUI::guiForgetTargetPicture(this);
    if (Current == this)
        Current = nullptr;
    clearRunning();
    // A save's job reads the tables: it ends before they go.
    detachProcesses();
    if (!stopThread()) {
        // The thread may still step the second table, which reads the
        // first: both stay.
        (void)tables_[1].release();
        (void)tables_[0].release();
    }
    renderers_[1].reset();
    renderers_[0].reset();
    tables_[1].reset();
    tables_[0].reset();
    if (s_.music) {
        for (s32& m : otherMusic_)
            if (m != TableMusic::None)
                s_.music->release(m);
        if (defaultMusic_ != TableMusic::None)
            s_.music->release(defaultMusic_);
    }
}

bool GameFlowObject_Table::setUp(s32 mode)
{
    const char* key = tableRichPresenceKey(mode);
    if (!key) {
        // The game goes on without this table: a bad mode is refused here,
        // not carried into play.
        logLine("Table game refused: game mode " + std::to_string(mode) + " is outside -1 to 4");
        setUp_ = false;
        return false;
    }
    mode_ = mode;
    g_gameMode = mode;
    // A hot-seat game has its own metagame, kept until the flow unloads;
    // split screen plays with the one made before the flow.
    ownMeta_.reset();
    meta_ = nullptr;
    if (mode >= 2) {
        ownMeta_ = std::make_unique<cHotSeatMetaGame>();
        meta_ = ownMeta_.get();
    } else if (mode == kGameModeSplitScreen) {
        meta_ = s_.metaGame;
    }
    // A single game looks for its saved game in progress at once.
    if (mode == kGameModeSingle && s_.saveFiles && SaveGameHandler::Instance().hasKeys() && !load_)
        load_ = new LoadGameProcess(*savedSide_, s_.saveFiles, s_.saveFolder, s_.tableId, s_.boxes);
    if (s_.richPresence)
        s_.richPresence(key);
    if (s_.pauseMenu)
        s_.pauseMenu->setMode(mode);
    setUp_ = true;
    return true;
}

bool GameFlowObject_Table::flowChangePending() const
{
    return s_.flowChangePending ? s_.flowChangePending() : loaderChangePending();
}

bool GameFlowObject_Table::pauseCoversTable() const
{
    const TablePauseMenu* p = s_.pauseMenu;
    return p && p->showsScreen() && !p->infoPaneOpen() && !p->showsTable();
}

bool GameFlowObject_Table::tablesMergeInput() const { return tables_[0] && tables_[0]->mergesInput(); }

int GameFlowObject_Table::load(LoadList&)
{
    if (s_.pauseMenu)
        s_.pauseMenu->load();
    if (!setUp_ || !s_.plays) {
        loadError_ = setUp_ ? "no table to play" : "the table game was not set up";
        logLine("Table game: " + loadError_);
        return 0;
    }
    // The texts the table shows: the common list, then the table's own.
    if (!s_.tablePackage.empty() && qdDefaultFileSystem) {
        tableTextListsLoad(*qdDefaultFileSystem, qdStringFromText(kCommonTextListBase),
                           PureString(s_.tablePackage.data(), static_cast<s32>(s_.tablePackage.size())));
        textsLoaded_ = true;
    }
    const s32 count = mode_ == kGameModeSplitScreen ? 2 : 1;
    for (s32 i = 0; i < count; ++i) {
        tables_[i] = s_.plays->create(i, mode_);
        std::string error;
        if (!tables_[i] || !tables_[i]->load(error)) {
            loadError_ = "table " + std::to_string(i + 1) + " did not load: " + (error.empty() ? "no table" : error);
            logLine("Table game: " + loadError_);
            tables_[0].reset();
            tables_[1].reset();
            return 0;
        }
        if (meta_)
            players_[i] = meta_->GetInterface();
    }
    return 0;
}

void GameFlowObject_Table::finishLoad(ResourceSet&)
{
    if (s_.pauseMenu)
        s_.pauseMenu->finishLoad();
    if (!tables_[0])
        return;
    const u32 seed = clockSeed();
    g_gameSeed = seed;
    tables_[0]->setProgramCalls(s_.programCalls);
    tables_[0]->start(seed, true);
    if (tables_[1]) {
        tables_[1]->setProgramCalls(&second_->held);
        tables_[1]->start(seed, false);
        second_->table = tables_[1].get();
        second_->stop = false;
        thread_ = std::thread(&GameFlowObject_Table::secondTableThread, second_);
    }
}

void GameFlowObject_Table::createDeviceObjects()
{
    RenderContext* c = s_.target ? s_.target->context() : nullptr;
    for (s32 i = 0; i < 2; ++i) {
        if (!tables_[i] || !c)
            continue;
        TableDrawSource* source = tables_[i]->drawSource();
        if (!source)
            continue;
        if (!renderers_[i])
            renderers_[i] = std::make_unique<TableRenderer>(*source);
        if (!renderers_[i]->createDeviceObjects(c->device()))
            logLine("Table game: the dot-matrix texture could not be made; the panel is not drawn");
    }
    if (s_.pauseMenu)
        s_.pauseMenu->createDeviceObjects();
}

bool GameFlowObject_Table::readyToStart()
{
    // The saved game in progress is read off the frame: the loading screen
    // stays (its frames go on) until the read has ended, at most 10 s.
    if (!load_ || load_->IsReadDone())
        return true;
    const auto now = std::chrono::steady_clock::now();
    if (!readHeld_) {
        readHeld_ = true;
        readHeldSince_ = now;
    }
    return now - readHeldSince_ >= std::chrono::seconds(10);
}

void GameFlowObject_Table::start()
{
    if (s_.pauseMenu)
        s_.pauseMenu->activate();
    if (s_.programCalls)
        s_.programCalls->pauseTableSounds();
    // The sound player is the main thread's: the music sample is looked up
    // here rather than on the loader thread.
    if (s_.music && tables_[0])
        musicSample_ = s_.music->loadSample("music.xma");
    if (s_.music && musicSample_ >= 0)
        defaultMusic_ = s_.music->start(musicSample_);
    for (s32 i = 0; i < 2; ++i) {
        if (!tables_[i])
            continue;
        tables_[i]->setPlayerInterface(players_[i]);
        tables_[i]->activate();
        if (s_.challenges)
            s_.challenges->attach(*tables_[i]);
    }
    // The tables open when activated: the metagame starts on the running
    // table, and the saved game in progress is restored before play.
    if (meta_ && tables_[0]) {
        GLTable* running = tables_[0]->logicTable();
        meta_->Start(running ? metaGamePlayersOf(*running) : nullptr);
        meta_->Activate();
    }
    // A saved state held for the menus' resume is the table's file, which
    // the load process reads and offers: the held copy goes.
    if (mode_ == kGameModeSingle)
        SaveGameHandler::Instance().ReleaseSavedTableState();
    if (load_) {
        // A read that outlasted the hold is not waited for again here.
        if (!readHeld_ || load_->IsReadDone())
            load_->WaitForRead();
        else
            logLine("Saved game: the read did not end within 10 s; the game starts without it");
        if (load_->HasSavedState() && tables_[0]) {
            if (tables_[0]->restore(load_->SavedState()))
                tables_[0]->showStartCountdown();
            else
                load_->RejectSavedState();
        }
        load_->Begin(false);
    }
    started_ = tables_[0] != nullptr;
}

void GameFlowObject_Table::secondTableThread(std::shared_ptr<SecondStep> s)
{
    for (;;) {
        s->go.wait();
        if (s->stop)
            break;
        s->result = s->table->step(s->dt, s->ts);
        s->done.set();
    }
    s->ended.set();
}

void GameFlowObject_Table::drainSecondCalls()
{
    TableProgramCalls* direct = s_.programCalls;
    HeldCalls& held = second_->held;
    if (held.rumble.exchange(false) && direct)
        direct->stopAllRumble();
    const s32 sound = held.sound.exchange(0);
    if (direct && sound == 1)
        direct->pauseTableSounds();
    else if (direct && sound == 2)
        direct->resumeAllSounds();
}

void GameFlowObject_Table::stepTables(float dt)
{
    TablePlay& first = *tables_[0];
    TablePlay* second = tables_[1].get();
    first.controllerUpdate(dt);
    first.updateCamera(dt);
    const float ts1 = first.timeScale();
    bool stepSecond = false;
    if (second && !secondBusy_) {
        inputUseSecondRecord();
        second->controllerUpdate(dt);
        second->updateCamera(dt);
        second_->dt = dt;
        second_->ts = second->timeScale();
        inputUseFirstRecord();
        second_->go.set();
        secondBusy_ = true;
        stepSecond = true;
    }
    const bool r1 = first.step(dt, ts1);
    bool secondDone = false;
    if (second && secondBusy_) {
        // A second step that hangs must not stop the game: the main thread
        // waits a bounded time and leaves the second table alone until its
        // step has ended.
        secondDone = second_->done.wait(secondWaitMs_);
        if (secondDone) {
            secondBusy_ = false;
        } else {
            ++secondTimeouts_;
            logLine("Table game: the second table's step did not end within " + std::to_string(secondWaitMs_) +
                    " ms; its logic waits");
        }
    }
    (void)stepSecond;
    first.afterStep(r1, ts1 * dt);
    first.logicFrame(dt, r1);
    reportScore(0);
    if (second && secondDone) {
        drainSecondCalls();
        const bool r2 = second_->result;
        inputUseSecondRecord();
        second->afterStep(r2, second_->ts * dt);
        second->logicFrame(dt, r2);
        inputUseFirstRecord();
        reportScore(1);
    }
    if (meta_ && meta_->NeedsFrameUpdate())
        meta_->FrameUpdate(dt, (s_.pauseMenu && s_.pauseMenu->showsScreen()) || first.countdown() >= 0);
}

void GameFlowObject_Table::reportScore(s32 i)
{
    GLTable* t = players_[i] && tables_[i] ? tables_[i]->logicTable() : nullptr;
    if (t && t->ballManager)
        players_[i]->ReportScore(t->ballManager->highestScore());
}

void GameFlowObject_Table::music()
{
    TableMusic* m = s_.music;
    if (!m || !tables_[0])
        return;
    const s32 requested = tables_[0]->requestedMusic();
    const s32 wanted = requested == -1 ? musicSample_ : requested;
    s32& current = otherMusic_[0];
    s32& previous = otherMusic_[1];
    s32& oldest = otherMusic_[2];
    if (wanted == musicSample_) {
        if (musicSample_ >= 0 && (defaultMusic_ == TableMusic::None || !m->playing(defaultMusic_))) {
            if (defaultMusic_ != TableMusic::None)
                m->release(defaultMusic_);
            defaultMusic_ = m->start(musicSample_);
        }
        if (defaultMusic_ != TableMusic::None)
            m->fade(defaultMusic_, 1.0f, MusicFadeRate, false);
        if (current != TableMusic::None)
            m->fade(current, 0.0f, MusicFadeRate, true);
        return;
    }
    if (defaultMusic_ != TableMusic::None)
        m->fade(defaultMusic_, 0.0f, MusicFadeRate, false);
    if (current != TableMusic::None && m->playing(current)) {
        if (m->sampleOf(current) == wanted)
            return;
        m->fade(current, 0.0f, MusicFadeRate, true);
        if (oldest != TableMusic::None) {
            m->stop(oldest);
            m->release(oldest);
        }
        oldest = previous;
        previous = current;
        current = m->start(wanted);
        if (current != TableMusic::None)
            m->fade(current, 1.0f, MusicFadeRate, false);
        return;
    }
    if (current != TableMusic::None)
        m->release(current);
    current = m->start(wanted);
    if (current != TableMusic::None)
        m->fade(current, 1.0f, MusicFadeRate, false);
}

void GameFlowObject_Table::update(float dt)
{
    if (s_.pauseMenu)
        s_.pauseMenu->update(dt);
    // The tables hold while a pause screen is up.
    const bool paused = s_.pauseMenu && s_.pauseMenu->showsScreen();
    // The table's sounds and its music pause with it; back in play, the
    // countdown runs before a ball under way moves on.
    if (paused != paused_) {
        if (paused && s_.programCalls)
            s_.programCalls->pauseTableSounds();
        if (paused && s_.music)
            s_.music->pause();
        if (!paused && s_.programCalls)
            s_.programCalls->resumeAllSounds();
        if (!paused)
            for (auto& t : tables_)
                if (t)
                    t->showStartCountdown();
    }
    paused_ = paused;
    if (started_ && tables_[0] && !flowChangePending() && !paused)
        stepTables(dt);
    if (!paused)
        music();
}

void GameFlowObject_Table::preRender()
{
    // Under a kept picture the held tables' models and displays stay as
    // they were last prepared.
    if (!pauseCoversTable() && !(picture_.held() && tableStill()))
        for (auto& r : renderers_)
            if (r)
                r->prepareModels();
    if (s_.pauseMenu)
        s_.pauseMenu->preRender();
}

s32 GameFlowObject_Table::splitViewport(s32 i) const
{
    // A split game without a metagame (none gave the tables a side) still
    // draws the two tables side by side, in table order.
    const auto* p = i >= 0 && i < 2 ? dynamic_cast<const cSplitScreenMetaGameInterface*>(players_[i]) : nullptr;
    if (!p)
        return i == 0 ? 1 : 2;
    return p->sideFlag() ? 1 : 2;
}

bool tableMessageBoxOpen() { return cGUIMsgBoxLayer::BoxShown(); }

bool GameFlowObject_Table::tableStill() const
{
    return paused_ && s_.pauseMenu && s_.pauseMenu->showsScreen();
}

void GameFlowObject_Table::dropPicture()
{
    GUI::guiForgetTargetPicture(this);
    // What lies under the GUI changes: no GUI picture taken over the old one
    // may stand for a frame over anything else.
    if (picture_.held())
        GUI::guiNoteSceneContentChanged();
    picture_.drop();
}

bool GameFlowObject_Table::copyPicture(RenderContext& c, bool split, float aspect)
{
    if (!tableStill()) {
        dropPicture();
        return false;
    }
    if (!picture_.ready(c.device())) {
        if (picture_.held())
            dropPicture();
        return false;
    }
    // The GUI puts the picture on the back buffer when it first draws over
    // it, or not at all when its own scene at rest (kept over this picture)
    // covers the whole screen; it draws over it as over a clear of this
    // frame, so that its own scene at rest can be kept over it.
    putSplit_ = split;
    putAspect_ = aspect;
    GUI::guiNoteTargetPicture(ClearColour, &GameFlowObject_Table::putPicture, this);
    return true;
}

void GameFlowObject_Table::putPicture(void* user)
{
    auto* self = static_cast<GameFlowObject_Table*>(user);
    RenderContext* c = self->s_.target ? self->s_.target->context() : nullptr;
    if (!c || self->picture_.copy(c->device()))
        return;
    // The copy was refused: the tables are drawn in its place, and the
    // viewport and depth left as the GUI's pass had them.
    self->dropPicture();
    s32 w = 0, h = 0;
    self->s_.target->screenSize(w, h);
    self->drawTables(*c, self->putSplit_, self->putAspect_, w, h);
    c->setViewport(0, 0, w, h);
    c->applyViewport();
    RenderDevice& d = c->device();
    if (d.direct() && d.hasDepthBuffer())
        d.direct()->clear(kGpuClearZBuffer, 0, 1.0f, 0);
    d.invalidateStateCaches();
}

void GameFlowObject_Table::keepPicture(RenderContext& c)
{
    if (tableStill() && picture_.drawn(c.device()))
        GUI::guiNoteSceneContentChanged();
}

void GameFlowObject_Table::drawTables(RenderContext& c, bool split, float aspect, s32 w, s32 h)
{
    if (split) {
        for (s32 i = 0; i < 2; ++i)
            if (renderers_[i])
                renderers_[i]->renderScene(c, splitViewport(i), 1.7777778f, w, h);
        c.setViewport(0, 0, w, h);
        c.applyViewport();
        for (s32 i = 0; i < 2; ++i)
            if (renderers_[i])
                renderers_[i]->drawHud(c, splitViewport(i), w, h);
    } else if (renderers_[0]) {
        renderers_[0]->renderScene(c, 0, aspect, w, h);
        renderers_[0]->drawHud(c, 0, w, h);
    }
}

void GameFlowObject_Table::render()
{
    u32 flags = s_.pauseMenu && s_.pauseMenu->showsScreen() ? 0x1005u : 0x1u;
    if (tableMessageBoxOpen())
        flags |= 0x2000u;
    RenderContext* c = s_.target ? s_.target->context() : nullptr;
    if (s_.target)
        s_.target->clear(ClearColour);
    if (pauseCoversTable() || !c) {
        dropPicture();
        if (s_.pauseMenu)
            s_.pauseMenu->render(flags);
        return;
    }
    s32 w = 0, h = 0;
    s_.target->screenSize(w, h);
    float rw = 0.0f, rh = 0.0f;
    const bool rect = s_.pauseMenu && s_.pauseMenu->tableRectangle(rw, rh) && rh > 0.0f;
    const float aspect = rect ? rw / rh : (h > 0 ? float(w) / float(h) : 1.0f);
    const bool split = renderers_[1] && !rect;
    if (split || (renderers_[0] && !rect)) {
        flags |= 0x200u;
        if (!copyPicture(*c, split, aspect)) {
            drawTables(*c, split, aspect, w, h);
            keepPicture(*c);
        }
    } else if (renderers_[0]) {
        dropPicture();
        // A screen's table rectangle (the table guide's window) takes the
        // table's scene alone, over the screen drawn first.
        s32 viewport[4];
        if (s_.pauseMenu->tableViewport(viewport)) {
            s_.pauseMenu->render(flags);
            renderers_[0]->setSceneRectangle(viewport);
            renderers_[0]->renderScene(*c, 0, aspect, w, h, true);
            renderers_[0]->setSceneRectangle(nullptr);
            c->setViewport(0, 0, w, h);
            c->applyViewport();
            return;
        }
        drawTables(*c, false, aspect, w, h);
    } else {
        dropPicture();
    }
    c->setViewport(0, 0, w, h);
    c->applyViewport();
    if (s_.pauseMenu)
        s_.pauseMenu->render(flags);
    // A picture the GUI did not draw over is put now.
    GUI::guiPutTargetPicture();
}

void GameFlowObject_Table::releaseDeviceObjects()
{
    dropPicture();
    picture_.release();
    for (auto& r : renderers_)
        if (r)
            r->releaseDeviceObjects();
    if (s_.pauseMenu)
        s_.pauseMenu->releaseDeviceObjects();
}

void GameFlowObject_Table::onDeactivate()
{
    if (tables_[0])
        tables_[0]->setFocusLost();
    // A window that lost its focus or was minimised comes back to a paused
    // game.
    if (started_ && s_.pauseMenu && !s_.pauseMenu->showsScreen())
        s_.pauseMenu->showPauseScreen();
    if (s_.stopAllRumble)
        s_.stopAllRumble();
}

void GameFlowObject_Table::onDisplayResized()
{
    dropPicture();
    picture_.release();
    if (s_.pauseMenu)
        s_.pauseMenu->resize();
}

bool GameFlowObject_Table::stopThread()
{
    if (!thread_.joinable())
        return !abandoned_;
    second_->stop = true;
    second_->go.set();
    if (!second_->ended.wait(secondWaitMs_)) {
        logLine("Table game: the second table's thread did not end within " + std::to_string(secondWaitMs_) +
                " ms; it is left running and its tables are not freed");
        thread_.detach();
        abandoned_ = true;
        return false;
    }
    thread_.join();
    return true;
}

void GameFlowObject_Table::detachProcesses()
{
    if (load_) {
        load_->DetachFlow();
        if (load_->GetState() != PlatformLib::Process::StateFinished)
            load_->Abort();
        load_.Release();
    }
    if (save_) {
        // The job reads the tables: it ends before they go (bounded).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!save_->DetachFlow() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!save_->DetachFlow())
            logLine("Table game: the save's state was not taken within 10 s");
        save_.Release();
    }
}

void GameFlowObject_Table::unload()
{
    // The left game's score samples go with it.
    ScoreGraph::Instance()->Clear();
    picture_.release();
    // The saved-game processes go on without the flow.
    detachProcesses();
    if (s_.pauseMenu)
        s_.pauseMenu->unload();
    // A load that never started leaves no texts of its table behind either.
    if (!started_) {
        if (textsLoaded_)
            tableTextListsUnload();
        textsLoaded_ = false;
        return;
    }
    // A step still running ends before its table goes.
    if (secondBusy_ && second_->done.wait(secondWaitMs_))
        secondBusy_ = false;
    const bool ended = stopThread();
    drainSecondCalls();
    if (ended) {
        if (tables_[1])
            tables_[1]->shutdown();
        tables_[0]->shutdown();
    }
    if (s_.music) {
        for (s32 m : otherMusic_)
            if (m != TableMusic::None)
                s_.music->fade(m, 0.0f, MusicFadeRate, true);
        if (defaultMusic_ != TableMusic::None)
            s_.music->fade(defaultMusic_, 0.0f, MusicFadeRate, true);
    }
    if (s_.stopAllRumble)
        s_.stopAllRumble();
    renderers_[1].reset();
    renderers_[0].reset();
    if (!ended) {
        // Left to the thread that may still step them.
        (void)tables_[1].release();
        (void)tables_[0].release();
    }
    tables_[1].reset();
    tables_[0].reset();
    players_[1] = players_[0] = nullptr;
    // The hot-seat metagame goes with the flow.
    ownMeta_.reset();
    meta_ = nullptr;
    if (textsLoaded_)
        tableTextListsUnload();
    textsLoaded_ = false;
    started_ = false;
}

void GameFlowObject_Table::endGames()
{
    ++gamesRestarted_;
    for (auto& t : tables_)
        if (t)
            t->endGame();
    if (meta_)
        meta_->Restart();
}

void GameFlowObject_Table::restartGames()
{
    ScoreGraph::Instance()->Clear();
    endGames();
}

SaveExitPlayFlow* GameFlowObject_Table::savedGameSide() const { return savedSide_.get(); }

PlatformLib::RCOReference<SaveAndExitProcess> GameFlowObject_Table::saveAndExit()
{
    // The table's audits and adjustments go to the profile first; here on
    // the main thread, which owns the profile, rather than on the save's
    // job thread.
    if (GLTable* t = tables_[0] && started_ ? tables_[0]->logicTable() : nullptr)
        t->storePermanentData();
    // Only the running single game is saved; anything else only leaves.
    save_ = createSaveAndExitProcess(savedSide_.get(), s_.boxes);
    return save_;
}

} // namespace Qd
