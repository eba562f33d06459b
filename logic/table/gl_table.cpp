/*
 * Runs one table from loading to teardown. The constructor makes the play table, controller and
 * lamps, loads the logic description and looks up the manager objects; startPass then starts
 * everything and ends in a reset. Each tick goes through preStep, which decides whether physics
 * may move, the play table's own step, and postStep, which runs the logic frame if that step was
 * active. loadError_ carries the first load failure, and startPass, tick and endGame do nothing on
 * a table that is not loaded. shutdown reports and saves before it destroys the logic objects and
 * frees their memory.
 */
#include "logic/table/gl_table.h"

#include "engine/io/file_system.h"
#include "engine/io/input_stream.h"
#include "logic/blocks/delayed_call.h"
#include "logic/core/binary_loader.h"
#include "logic/core/gl_interface.h"
#include "logic/core/logic_log.h"
#include "logic/core/text_loader.h"
#include "logic/core/type_map.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>

// bindSingletons spells out its own names and does not read this list. Of the seven, only
// StickBarrier and BallManager make the binding fail by being absent, and only when their type is
// registered.
const char* const GLTableRequiredSingletons[7] = {"StickBarrier", "BallManager", "CameraManager", "NudgeManager",
                                                  "OperatorMenu", "SettingsHandler", "ScoreBoard"};

namespace {
// Every construction takes the next number.
Qd::u32 tableSerialCounter = 0;

// A game side that has no game behind it: no profile, no statistics.
GLTableGameSide noGame;

// The delayed-call blocks' own delivery and reset, a table's unless its sides
// name another (stateless: one serves every table).
class BlockDelayedCalls final : public GLTableDelayedCalls {
public:
    void resetAll(GLEngine& engine) override { DelayedCallBase::resetAll(&engine); }
    void flushAll(GLEngine& engine) override { DelayedCallBase::flushAll(&engine); }
};
BlockDelayedCalls blockDelayedCalls;

// Listed in order of preference; loadLogic takes the first one that exists.
const char* const CandidateSuffixes[3] = {"/GL/skeleton.bgl", "/GL/skeleton.dbgl", "/GL/skeleton_00.py"};

// Case matters: "skeleton_00.py" goes to the text loader, and a path with another ending goes to
// the binary loader.
bool endsWithExactlyPy(const std::string& path) {
    return path.size() >= 3 && path.compare(path.size() - 3, 3, ".py") == 0;
}

template <class I>
I* singletonOf(GLEngine& engine, const char* typeName, std::string& error, bool required) {
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    // A type the program does not register yet cannot be asked of a table.
    if (index < 0)
        return nullptr;
    GLTarget* object = engine.findFirstOfType(index);
    if (!object) {
        if (required && error.empty())
            error = std::string("table logic has no ") + typeName + " object";
        return nullptr;
    }
    I* part = dynamic_cast<I*>(object);
    if (!part && error.empty())
        error = std::string("the ") + typeName + " object does not serve the table";
    return part;
}
} // namespace

// The number the next table will take; asking does not use it up.
Qd::u32 GLTable::nextSerial() { return tableSerialCounter; }

// Failures do not throw: the constructor stores the reason in loadError_ and returns, leaving a
// table that will not start. Missing game and delayed-call sides are replaced first, so later code
// can use both pointers without a null test.
GLTable::GLTable(const GLTableRecord& tableRecord, Qd::s32 constructionMode, Qd::s32 engineValue,
                 const GLTableSides& sides)
    : GLEngine(ObjectCapacity, engineValue), record(tableRecord), sides_(sides) {
    if (!sides_.game)
        sides_.game = &noGame;
    if (!sides_.delayedCalls)
        sides_.delayedCalls = &blockDelayedCalls;
    tableSerial = tableSerialCounter++;
    frameCounter = 0;
    snapshotFormat = SnapshotFormat;
    // Pairs of playerIndex and playerCount, indexed by constructionMode + 1. Mode -1 gives index
    // -1 with no players, 0 gives one player at index 0, 1 gives one player at index 1, and 2 to 4
    // give that many players at index 0. Any other mode sets only the count, to 0.
    static const Qd::s32 modes[6][2] = {{-1, 0}, {0, 1}, {1, 1}, {0, 2}, {0, 3}, {0, 4}};
    if (constructionMode >= -1 && constructionMode <= 4) {
        playerIndex = modes[constructionMode + 1][0];
        playerCount = modes[constructionMode + 1][1];
    } else {
        playerCount = 0;
    }
    timeScale = 1.0f;
    hostNow = 0.0f;
    if (!sides_.factory) {
        loadError_ = "a table needs its play-table factory";
        return;
    }
    playTable = sides_.factory->createPlayTable(*this, record);
    controller = sides_.factory->createController(*this);
    lamps = sides_.factory->createLamps(*this);
    // Whichever of the three were made stay in their members, and the destructor deletes them.
    if (!playTable || !controller || !lamps) {
        loadError_ = "the play table, controller or lamps of the table could not be made";
        return;
    }
    loadLogic();
    // The display object, when the program has the display type.
    const GLTypeDescriptor* type = nullptr;
    Qd::s32 size = 0;
    if (GLTypeMap::instance().findType(type, GLStr::fromText("DotMatrix"), size) && type->factory) {
        GLTarget* object = type->factory(this, type, size, GLStr::fromText("DotMatrix"), true);
        if (object) {
            registerObject(object, object->name);
            // Null when the object does not implement GLTableDisplay; it stays registered as a
            // logic object, and the table runs without a display.
            display = dynamic_cast<GLTableDisplay*>(object);
        }
    }
    // Binding comes last because it searches the objects that loading has created. On failure
    // loadError_ is filled and the table stays unstarted.
    if (loaded() && !bindSingletons())
        glLog("table %s: %s", record.pathPrefix.c_str(), loadError_.c_str());
}

// Controller and lamps live until here, since shutdown does not delete them. After a shutdown
// playTable is already null and its delete does nothing.
GLTable::~GLTable() {
    delete controller;
    controller = nullptr;
    delete lamps;
    lamps = nullptr;
    delete playTable;
    playTable = nullptr;
    for (OSBButtonState& b : buttons_) {
        b.texture.clear();
        b.disabledTexture.clear();
    }
    for (EventEntry& e : events_)
        e.name.clear();
}

// Looks for the logic description under the game path; a prefix "t/" gives
// "t/game/GL/skeleton.bgl" first. The first existing file settles the matter: if it cannot be
// opened or is damaged, later candidates are not tried.
void GLTable::loadLogic() {
    Qd::FileSystem* fs = sides_.fileSystem ? sides_.fileSystem : Qd::qdDefaultFileSystem;
    if (!fs) {
        loadError_ = "no file system to load the table logic from";
        return;
    }
    // The candidates are tried from two copies of the game path; both give
    // the same three paths, so one pass decides.
    const std::string gamePath = record.pathPrefix + "game";
    std::string tried;
    for (const char* suffix : CandidateSuffixes) {
        std::string path = gamePath + suffix;
        Qd::PureString p(path.c_str(), static_cast<Qd::s32>(path.size()));
        if (!fs->exists(p)) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        Qd::InputStream* stream = fs->openOrNull(p);
        if (!stream) {
            loadError_ = "cannot open " + path;
            return;
        }
        logicPath_ = path;
        bool ok = endsWithExactlyPy(path) ? glLoadLogicText(*stream, *this) : glLoadLogicBinary(*stream, *this);
        // Closed before the result is looked at, so a damaged description does not leave the
        // stream open.
        fs->closeStream(stream);
        if (!ok)
            loadError_ = "the logic description " + path + " is damaged";
        return;
    }
    loadError_ = "no logic description (tried " + tried + ")";
}

// All lookups run even after one has failed, so every pointer is set to an object or to null. The
// result is judged by loadError_, which must therefore be empty on entry.
bool GLTable::bindSingletons() {
    std::string& e = loadError_;
    stuckBallWatchdog = singletonOf<GLTableStuckBallWatchdog>(*this, "StickBarrier", e, true);
    ballManager = singletonOf<GLTableBallManager>(*this, "BallManager", e, true);
    // Without a camera manager, a nudge manager, an operator menu, a settings
    // handler or a score board the table skips their steps.
    cameraManager = singletonOf<GLTableCameraManager>(*this, "CameraManager", e, false);
    nudgeManager = singletonOf<GLTableNudgeManager>(*this, "NudgeManager", e, false);
    operatorMenu = singletonOf<GLTableOperatorMenu>(*this, "OperatorMenu", e, false);
    settingsHandler = singletonOf<GLTableSettingsHandler>(*this, "SettingsHandler", e, false);
    scoreBoard = singletonOf<GLTableScoreBoard>(*this, "ScoreBoard", e, false);
    howToPlay = singletonOf<GLTableHowToPlay>(*this, "HowToPlayInterface", e, false);
    return loadError_.empty();
}

// The output is emptied first, so an unregistered type gives an empty array and not the caller's
// old contents.
void GLTable::objectsOfType(const char* typeName, GLArray<GLTarget*>& out) {
    out.clear();
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText(typeName));
    if (index < 0)
        return;
    GLTypeManager::Iterator it(typeManager, index);
    GLTarget* o = nullptr;
    while (it.next(o))
        out.append(o);
}

// ---- Names and flags

GLStr GLTable::getName() const {
    std::string tag = PlatformTag;
    // toupper needs a value in the unsigned char range; a plain char above 127 could arrive
    // negative.
    std::transform(tag.begin(), tag.end(), tag.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // With the name "Demo" and the tag "abc" this gives "Demo_ABC", or "Demo_ABC_GOD" in god mode.
    std::string text = std::string(name.text, static_cast<size_t>(name.length)) + "_" + tag + (godMode ? "_GOD" : "");
    GLStr out;
    out.assign(text.data(), static_cast<Qd::s32>(text.size()));
    return out;
}

bool GLTable::queryFlag(const GLStr& flagName) const {
    if (flagName.equalsText("HotseatSaveMode"))
        return hotSeatSaveMode != 0;
    if (flagName.equalsText("GodMode"))
        return godMode != 0;
    return false;
}

// Seen from the construction modes: -1 gives code 3, 0 gives 1, 2 to 4 give 2, and 1 gives 4.
Qd::s32 GLTable::playModeCode() const {
    if (playerIndex == -1)
        return 3;
    if (playerIndex == 0)
        return playerCount < 2 ? 1 : 2;
    return 4;
}

// ---- Passes

void GLTable::bindResourcesPass(void* a, void* b, void* c, void* d) {
    if (display) {
        display->bindResources(*playTable);
        display->setColorPreset(0);
    }
    GLEngine::bindResourcesPass(a, b, c, d);
}

// The final pass's visit of the resource owners is left out: the owner
// operation it calls twice on each is the running query (the second one the
// owner base adds), which changes nothing, and the lamp-user labels it builds
// are released unread.
void GLTable::afterFinalPass() {}

// Brings a loaded table to its first playable state. The order matters: the descriptor is found
// before applyPhysicsTuning uses it, and permanent data is read before resetPass, which stores it
// again.
void GLTable::startPass() {
    if (!loaded()) {
        glLog("table %s does not start: %s", record.pathPrefix.c_str(), loadError_.c_str());
        return;
    }
    if (GLInterface* host = glHost()) {
        static const char* const keys[] = {"day",        "Million",          "Million_s",          "fps",
                                           "snd",        "wire",             "LAST RESET",         "pLayer",
                                           "ALL-TIME",   "Preforming factory", "adjustment value", "Saving new",
                                           "adjustment value", "(FAC.SETTING)"};
        for (const char* k : keys)
            host->precacheText(Qd::qdStringFromText(k));
    }
    if (scoreBoard)
        scoreBoard->setScoreDisplayNumber(playTable->scoreDisplayNumber);
    timeScale = 1.0f;
    physicsHold = 0;
    applyPhysicsDescriptor();
    createPass();
    attachPass();
    GLEngine::startPass();

    collectOfType<GLTablePorszivo>("Porszivo", porszivos_);
    // Lower priority values come first, and the stable sort keeps equal ones in the order they
    // were collected. postStep relies on this, since it stops at the first one whose update
    // returns true.
    std::stable_sort(porszivos_.begin(), porszivos_.end(),
                     [](const GLTablePorszivo* x, const GLTablePorszivo* y) { return x->priority() < y->priority(); });
    for (GLTablePorszivo* p : porszivos_)
        p->init(*this);

    lamps->resetLampLogic();
    lamps->attachAll();
    GLArray<GLTableDisplayInterface*> interfaces;
    collectOfType<GLTableDisplayInterface>("DMInterfaceBase", interfaces);
    for (GLTableDisplayInterface* i : interfaces)
        i->setDisplay(display);

    // A negative camera set means none was chosen, and the play table keeps its own.
    if (ballManager && ballManager->cameraSet() >= 0)
        playTable->setCameraSet(ballManager->cameraSet());
    playTable->setUpDisplayAndHud();
    playTable->setCameraNode("camera", 1);
    controller->start();
    readPermanentData();
    GLEngine::activatePass();
    applyPhysicsTuning();
    if (playerIndex == 1 && operatorMenu)
        operatorMenu->exempt = 1;
    setArcadeFXMode(wantedArcadeFxMode());
    resetPass();
    loadHighScores();
}

// Returns the table to the start of a game, both from startPass and from endGame. It uses
// playTable, lamps and controller without a test, so the caller must have checked loaded() first.
void GLTable::resetPass() {
    time = 0.0f;
    runTime = 0.0f;
    playTable->resetForNewGame();
    godMode = 0;
    if (GLInterface* host = glHost())
        host->resetPause();
    resetDelayedCalls();
    // Marks the logic as having run, so the next inactive step stores permanent data once.
    logicRan = 1;
    setMenuInputMode(0);
    pendingEntries_.clear();
    timeScale = 1.0f;
    invalidationLevel_ = 0;
    lamps->resetLampLogic();
    if (display)
        std::memset(display->frameBuffer(), 0, GLTableDisplay::FrameBytes);
    if (stuckBallWatchdog)
        stuckBallWatchdog->restartTimer();
    palettePending = 1;
    setDotMatrixPalette(playTable->paletteStyle());
    GLEngine::resetPass();
    // The host clock is read again after the engine's reset, so the game does not start from a
    // stale time.
    if (GLInterface* host = glHost())
        hostNow = host->now();
    controller->reset();
    if (settingsHandler)
        settingsHandler->reapplySettings();
    if (ballManager)
        ballManager->resetBalls();
    playTable->afterReset();
    storePermanentData();
    // Sent last, when balls, settings and play table are reset and the permanent data is stored.
    if (ballManager)
        ballManager->emitResetSignal();
}

void GLTable::enterGameOverState() {
    if (ballManager)
        ballManager->endGame();
    // Only a single-player game at index 0, construction mode 0, shows the notice about changed
    // settings; preStep applies the same condition on the first step.
    if (playerIndex == 0 && playerCount == 1 && !settingsAtFactory()) {
        playTable->showNotFactorySettingsPopup();
        raiseInvalidation(2);
    }
}

// ---- The update step

void GLTable::tick(float dt) {
    // A table that did not load has nothing to run.
    if (!loaded())
        return;
    preStep(dt);
    // preStep must come first because it sets physicsPause for this step, and the returned flag
    // decides whether postStep runs the logic.
    bool active = playTable->step(dt, timeScale);
    postStep(dt, active);
}

void GLTable::preStep(float dt) {
    // Before its first step the table is put into the ended-game state with its lamps off.
    if (!started) {
        if (ballManager)
            ballManager->endGame();
        lamps->allOff();
        if (playerIndex == 0 && playerCount == 1 && !settingsAtFactory()) {
            playTable->showNotFactorySettingsPopup();
            raiseInvalidation(2);
        }
    }
    started = 1;
    // Worked out anew each step: nudging needs a running table, a controller update that returns
    // true and no open operator page.
    nudgeEnabled = 0;
    if (playTable->mayRun()) {
        if (controller->update())
            nudgeEnabled = !(operatorMenu && operatorMenu->hasOpenPage());
        // The table moves on if it has index -1 and no camera hold, if there is no camera manager,
        // or if that manager allows it. Returning here skips the pause below, though physicsHold
        // can still stop the physics.
        if ((playerIndex == -1 && cameraHold == 0) || !cameraManager || cameraManager->letsTableRun()) {
            playTable->physicsPause = physicsHold;
            return;
        }
    }
    controller->stopRumble();
    playTable->physicsPause = 1;
}

void GLTable::postStep(float dt, bool active) {
    // The set number comes from the play table, so it is checked against the array, and empty
    // slots are skipped.
    Qd::s32 set = playTable->debugKeySet;
    if (set >= 0 && set < debugKeys_.count() && debugKeys_[set])
        debugKeys_[set]->step();
    // The game side hears only of changes between running and paused, not of every step.
    if (static_cast<Qd::u8>(active) != running) {
        running = active ? 1 : 0;
        if (active)
            sides_.game->playResumed();
        else
            sides_.game->playPaused();
    }
    if (active) {
        for (GLTablePorszivo* p : porszivos_)
            if (p->isEnabled() && p->update())
                break;
        logicRan = 1;
        // The logic gets scaled time: at a scale of 0.1 a step of 0.02 s advances it by 0.002 s.
        runFrameUpdate(dt * timeScale);
        if (playerCount == 1) {
            bool menuOpen = operatorMenu && operatorMenu->hasOpenPage();
            // Slow motion raises the invalidation level and drops the scale to 0.1. Once released,
            // the scale climbs by 0.02 per active step, about 45 steps back to 1. The play table
            // has already stepped, so a new scale counts from the next tick.
            if (controller->input().slowMotion && playerIndex == 0 && !menuOpen && !inMenuInputMode()) {
                raiseInvalidation(1);
                timeScale = 0.1f;
            } else if (timeScale < 1.0f) {
                timeScale += 0.02f;
                if (timeScale > 1.0f)
                    timeScale = 1.0f;
            }
        }
    } else if (logicRan) {
        // Clearing logicRan makes this happen once per pause, not on every paused step.
        storePermanentData();
        logicRan = 0;
    }
}

// One logic frame in a fixed order: clocks, camera and nudge, process lists, then display, delayed
// calls, sound and score. dt is already scaled, so both clocks slow down with the game.
void GLTable::runFrameUpdate(float dt) {
    time += dt;
    runTime += dt;
    Qd::s32 wanted = wantedArcadeFxMode();
    if (wanted != arcadeFxMode_)
        setArcadeFXMode(wanted);
    if (GLInterface* host = glHost())
        hostNow = host->now();
    if (cameraManager)
        cameraManager->update();
    if (nudgeEnabled && nudgeManager)
        nudgeManager->update();
    // An open operator page takes over the input and holds back process list 5; the other lists
    // still run.
    bool menuOpen = operatorMenu && operatorMenu->hasOpenPage();
    if (menuOpen)
        operatorMenu->processInput();
    else
        runProcessList(5, dt);
    runProcessList(7, dt);
    runProcessList(6, dt);
    if (nudgeManager)
        nudgeManager->secondUpdate();
    if (stuckBallWatchdog)
        stuckBallWatchdog->update();
    collisionRumble(dt);
    // Listeners hear of finished animations before lists 4, 0, 2 and 3 run, so those lists already
    // see the effects in this frame.
    for (const void* finished : playTable->finishedAnimations)
        mechaList_.notifyFinished(finished);
    runProcessList(4, dt);
    runProcessList(0, dt);
    runProcessList(2, dt);
    runProcessList(3, dt);
    // Asked again rather than reusing menuOpen, because the lists run in between may have opened
    // or closed a page.
    if (display && !(operatorMenu && operatorMenu->hasOpenPage()))
        display->update();
    flushDelayedCalls();
    lamps->updatePositionedSounds();
    lamps->processVoiceQueue();
    if (ballManager)
        ballManager->updateScoreSpeedText(dt);
    if (scoreBoard)
        scoreBoard->updateScoreDisplay(*this);
    ++frameCounter;
}

void GLTable::collisionRumble(float dt) {
    for (GLTableBall* ball : balls_) {
        // Written as a negated "greater than", so a NaN collision value is skipped too.
        if (!ball || !(ball->collisionValue() > ballCollisionRumbleLimit) || !controller->rumbleEnabled)
            continue;
        controller->rightMotor = 3277;
        // time already includes dt, so the timer is set one step ahead; a zero step would give a
        // moment already reached and arms nothing.
        if (dt != 0.0f)
            controller->armCollisionRumbleTimer(time + dt);
        controller->sendRumble();
    }
}

GLStr MechaList::keyText(const MechaListKey& key) const {
    char text[48];
    // The address is padded to at least eight digits: record 1A2B hex with kind 2 gives
    // "0x00001A2B:2". A full 64-bit address still fits the buffer.
    std::snprintf(text, sizeof text, "0x%08" PRIXPTR ":%d", reinterpret_cast<std::uintptr_t>(key.record), key.kind);
    return GLStr::fromText(text);
}

GLStr MechaList::valueText(GLAnimFinishedTarget* const& listener) const {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(listener));
    return GLStr::fromText(text);
}

// Tells the listeners of one finished record in list order. A binary search finds the first entry,
// which needs the list sorted by record. The walk then allows for listeners that change the list
// while being called.
void MechaList::notifyFinished(const void* record) {
    sortIfDirty();
    // The first entry of that record, whatever its kind.
    Qd::s32 lo = 0, hi = entries_.count();
    while (lo < hi) {
        Qd::s32 mid = lo + (hi - lo) / 2;
        // std::less gives a total order over unrelated pointers, which the built-in operator does
        // not promise.
        if (std::less<const void*>()(entries_[mid].key.record, record))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo >= entries_.count() || entries_[lo].key.record != record)
        return;
    Qd::s32 at = lo;
    Qd::u32 expected = entries_[at].sequence;
    while (true) {
        sortIfDirty();
        // expected is the sequence number noted for the next entry before the listener ran. If 12
        // was noted and an entry numbered 10 now stands at this index, the walk steps over it to
        // reach 12.
        while (at < entries_.count() && entries_[at].sequence < expected)
            ++at;
        if (at >= entries_.count() || entries_[at].key.record != record)
            return;
        // The listener is copied and the index moved on before the call, because the call may
        // reorder or remove entries.
        GLAnimFinishedTarget* listener = entries_[at].value;
        ++at;
        if (at < entries_.count())
            expected = entries_[at].sequence;
        if (listener && listener->wantsNotification())
            listener->notifyFinished(1);
        if (at >= entries_.count())
            return;
    }
}

void GLTable::endGame() {
    if (!loaded())
        return;
    // The reset comes first, so the ended-game state is applied to a fresh table and is not wiped
    // by it.
    resetPass();
    enterGameOverState();
    snapshotFormat = SnapshotFormat;
    if (operatorMenu && operatorMenu->hasOpenPage())
        operatorMenu->closePage();
    playTable->gameEnded();
    sides_.game->gameOverNotification();
}

// The game-side work runs only while playTable exists, so a second call does not report the game
// twice.
void GLTable::shutdown() {
    if (playTable) {
        if (!playTable->gameAbandoned) {
            // Filled before anything is torn down, since it reads the score and difficulty from
            // ballManager and settingsHandler.
            GLTableGameReport report;
            fillGameReport(report);
            sides_.game->reportGamePlayed(report);
        }
        if (ballManager)
            ballManager->emitEndSignal(0);
        storePermanentData();
        resetDelayedCalls();
        playTable->restoreModels();
        if (playTable->pendingProfileSave)
            sides_.game->saveProfileIfPending();
        sides_.game->stopAllRumble();
        delete playTable;
        playTable = nullptr;
    }
    // playTable is already null at this point, so nothing called by the detach pass may use it.
    detachPass();
    // Every logic object goes with the allocator's blocks; nothing may
    // point at them afterwards.
    for (GLProcessList* list : processLists)
        list->clear();
    // The objects sit in the allocator's blocks, so only their destructors run here; freeAll
    // returns the memory.
    for (GLTarget* o : objects)
        o->~GLTarget();
    objects.release();
    nameTable.release();
    typeManager.release();
    interfaceMap.release();
    // These pointers refer to objects destroyed just above, and the null tests elsewhere depend on
    // their being cleared.
    ballManager = nullptr;
    cameraManager = nullptr;
    nudgeManager = nullptr;
    stuckBallWatchdog = nullptr;
    operatorMenu = nullptr;
    settingsHandler = nullptr;
    scoreBoard = nullptr;
    display = nullptr;
    howToPlay = nullptr;
    physicsDescriptor = nullptr;
    porszivos_.clear();
    balls_.clear();
    debugKeys_.clear();
    controllerInterfaces_.clear();
    activeDisplays_.clear();
    mechaList_.release();
    for (EventEntry& e : events_)
        e.name.clear();
    events_.clear();
    // Has to stay last, after the destructors and container releases that still touch this memory.
    freeAll();
}

void GLTable::fillGameReport(GLTableGameReport& report) const {
    report.tableIndex = record.profileIndex;
    report.playMode = playModeCode();
    // Without a settings handler the difficulty fields keep the values the report was created
    // with.
    if (settingsHandler) {
        report.difficulty[0] = settingsHandler->presetIndex();
        report.difficulty[1] = settingsHandler->meanPresetLevel();
    }
    report.playerCount = playerCount;
    report.highestScore = ballManager ? ballManager->highestScore() : 0;
    report.runTime = runTime;
    report.time = time;
    report.invalidationLevel = invalidationLevel_;
}

void GLTable::resetDelayedCalls() { sides_.delayedCalls->resetAll(*this); }

void GLTable::flushDelayedCalls() { sides_.delayedCalls->flushAll(*this); }

// ---- Physics descriptor

void GLTable::applyPhysicsDescriptor() {
    // Cleared first, so each early return leaves the table without a descriptor and
    // applyPhysicsTuning then does nothing.
    physicsDescriptor = nullptr;
    Qd::s32 index = GLTypeMap::instance().findTypeIndex(GLStr::fromText("TablePyhicsDescriptor"));
    if (index < 0)
        return;
    GLTarget* found = findFirstOfType(index);
    // Only the descriptor class is read as one: another object under the
    // name leaves the table on the play table's defaults.
    auto* descriptor = dynamic_cast<GLTablePhysicsDescriptor*>(found);
    if (!descriptor) {
        if (found)
            glLog("table %s: %.*s is not a physics descriptor; physics defaults kept", record.pathPrefix.c_str(),
                  found->name.length, found->name.text ? found->name.text : "");
        return;
    }
    // Kept as a plain GLTarget, which is why applyPhysicsTuning casts it again.
    physicsDescriptor = found;
    descriptor->applyMaterialSlots(*playTable);
}

void GLTable::applyPhysicsTuning() {
    auto* descriptor = dynamic_cast<GLTablePhysicsDescriptor*>(physicsDescriptor);
    if (!descriptor)
        return;
    GLPhysicsTuning tuning;
    std::string refusal;
    // A refusal is only logged; the tuning is handed to the play table in either case.
    if (!descriptor->physicsTuning(tuning, ballCollisionRumbleLimit, refusal))
        glLog("table %s: %s; the play table keeps its sub-step", record.pathPrefix.c_str(), refusal.c_str());
    playTable->setTuning(tuning);
}
