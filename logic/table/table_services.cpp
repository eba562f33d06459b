// What a table offers its logic objects: operator-menu mode, on-screen
// buttons, nudge, high scores, display events and interfaces, palette,
// ArcadeFX mode, balls, debug keys, controller interfaces, how-to-play and
// the game's statistics.
#include "logic/table/gl_table.h"

#include "logic/core/gl_interface.h"

#include <algorithm>
#include <cmath>

// Holds the state that a table's logic objects share and passes changes on to the game side, the
// play table, the display and the controller. High scores go through profileRecord(), and without
// a record they are neither loaded nor stored. Lookups are prepared on demand: events are sorted
// at the first search after an addition, and controller interfaces are collected at the first
// question. Balls and debug keys sit in lists indexed by their own numbers, with null in the gaps.
// The invalidation level starts a game at 0 and reaches the play table in gameOver(). A table
// without an operator menu counts as having factory settings.
bool GLTable::settingsAtFactory() const { return !operatorMenu || operatorMenu->areSettingsAtFactory(); }

// ---- Operator menu

void GLTable::setMenuInputMode(Qd::s32 mode) {
    // Setting the current mode again does nothing, so opMenuFields keeps its contents while a mode
    // stays on.
    if (!playTable || mode == playTable->menuInputMode)
        return;
    playTable->menuInputMode = mode;
    // The layer belongs to modes 1 and 2 only. Comparing with what is shown means a change from 1
    // to 2 does not show it a second time.
    if (sides_.game->playFlowReady()) {
        bool show = mode == 1 || mode == 2;
        if (show != sides_.game->opMenuLayerShown())
            sides_.game->showOpMenuLayer(show);
    }
    if (mode != 0) {
        playTable->opMenuFields[0] = 3;
        playTable->opMenuFields[1] = -1;
    }
}

void GLTable::openOperatorMenu() {
    sides_.game->countShown("OperatorsMenu");
    setMenuInputMode(1);
    if (operatorMenu) {
        // Opening the menu clears the exemption, so gameOver() can again raise the invalidation
        // level when the settings are not at factory.
        operatorMenu->exempt = 0;
        operatorMenu->openRootPage();
    }
}

void GLTable::restartIntoOperatorMenu() {
    // The menu is detached while resetPass() runs, so code that looks at operatorMenu during the
    // reset finds null. The pointer must be put back before openOperatorMenu(), which opens the
    // root page through it.
    GLTableOperatorMenu* menu = operatorMenu;
    operatorMenu = nullptr;
    resetPass();
    operatorMenu = menu;
    if (ballManager)
        ballManager->restart = 1;
    storePermanentData();
    openOperatorMenu();
}

// ---- On-screen buttons

void GLTable::setOnScreenButton(Qd::s32 slot, Qd::u8 state, Qd::u8 enabled, Qd::s32 position, const GLStr& texture,
                                const GLStr& disabledTexture) {
    if (slot < 0 || slot >= ButtonSlots)
        return;
    // The slot is updated first, so it keeps the new values even when no interface is found to
    // show them.
    OSBButtonState& b = buttons_[slot];
    b.state = state;
    b.enabled = enabled;
    b.position = position;
    // The single-field setters below pass the slot's own strings back in by reference; the address
    // test avoids assigning a string from its own buffer.
    if (&b.texture != &texture)
        b.texture.assign(texture.text, texture.length);
    if (&b.disabledTexture != &disabledTexture)
        b.disabledTexture.assign(disabledTexture.text, disabledTexture.length);
    if (GLInterface* host = glHost())
        if (GLComponentInterface* c = host->findComponent(GLStr::fromText("OSBInterface")))
            if (auto* shower = dynamic_cast<GLTableButtonShower*>(c))
                shower->showButton(*this, slot, b);
}

void GLTable::setOnScreenButtonState(Qd::s32 slot, Qd::u8 state) {
    if (slot >= 0 && slot < ButtonSlots) {
        const OSBButtonState& b = buttons_[slot];
        setOnScreenButton(slot, state, b.enabled, b.position, b.texture, b.disabledTexture);
    }
}
void GLTable::setOnScreenButtonEnabled(Qd::s32 slot, Qd::u8 enabled) {
    if (slot >= 0 && slot < ButtonSlots) {
        const OSBButtonState& b = buttons_[slot];
        setOnScreenButton(slot, b.state, enabled, b.position, b.texture, b.disabledTexture);
    }
}
void GLTable::setOnScreenButtonPosition(Qd::s32 slot, Qd::s32 position) {
    if (slot >= 0 && slot < ButtonSlots) {
        const OSBButtonState& b = buttons_[slot];
        setOnScreenButton(slot, b.state, b.enabled, position, b.texture, b.disabledTexture);
    }
}
void GLTable::setOnScreenButtonTexture(Qd::s32 slot, const GLStr& texture) {
    if (slot >= 0 && slot < ButtonSlots) {
        const OSBButtonState& b = buttons_[slot];
        setOnScreenButton(slot, b.state, b.enabled, b.position, texture, b.disabledTexture);
    }
}
void GLTable::setOnScreenButtonDisabledTexture(Qd::s32 slot, const GLStr& texture) {
    if (slot >= 0 && slot < ButtonSlots) {
        const OSBButtonState& b = buttons_[slot];
        setOnScreenButton(slot, b.state, b.enabled, b.position, b.texture, texture);
    }
}

// ---- Nudge

void GLTable::nudge(float x, float y) {
    // A push is dropped only when both axes are practically zero; one axis is enough to nudge.
    if (std::fabs(x) < 1e-6f && std::fabs(y) < 1e-6f)
        return;
    // The rumble does not depend on nudgeTime, so a push during a running nudge is still felt.
    if (controller->rumbleEnabled) {
        controller->leftMotor = 65535;
        controller->armNudgeRumbleTimer(0.1f);
        controller->sendRumble();
    }
    // A new nudge starts only while nudgeTime is negative; otherwise the running one goes on
    // unchanged.
    if (playTable->nudgeTime < 0.0f)
        playTable->startNudge(0.0f, x, y);
}

// ---- High scores

GLTableProfileRecord* GLTable::profileRecord() const { return sides_.game->profileRecord(record.profileIndex); }

void GLTable::loadHighScores() {
    // Clearing comes before the record check, so a table without a profile record ends with an
    // empty list rather than old scores.
    highScores_.clear();
    GLTableProfileRecord* r = profileRecord();
    if (!r)
        return;
    r->flags |= GLTableProfileRecord::TouchedBit;
    for (const GLTableProfileRecord::Score& s : r->topTen) {
        GLUcs2 initials;
        initials.assign(reinterpret_cast<const Qd::u16*>(s.initials.data()), static_cast<Qd::s32>(s.initials.size()));
        addHighScore(initials, s.score);
    }
}

void GLTable::addHighScore(const GLUcs2& initials, Qd::s64 score) {
    GLTableHighScore entry;
    entry.initials.assign(initials.text, initials.length);
    entry.score = score;
    highScores_.append(entry);
}

// Writes to the profile record, not to highScores_, which is the table's own copy as filled by
// loadHighScores().
void GLTable::storeHighScore(const GLUcs2& initials, Qd::s64 score) {
    GLTableProfileRecord* r = profileRecord();
    if (!r)
        return;
    r->flags |= GLTableProfileRecord::TouchedBit;
    sides_.game->addHighScore(*r, initials, score);
    sides_.game->markProfileChanged();
}

// ---- Display

void GLTable::addEvent(const GLStr& eventName, GLTarget* event) {
    EventEntry e;
    e.name.assign(eventName.text, eventName.length);
    e.event = event;
    events_.append(e);
    // Sorting waits for the next findEvent(), so a run of additions costs one sort.
    eventsUnsorted_ = 1;
}

GLTarget* GLTable::findEvent(const GLStr& eventName) {
    if (eventsUnsorted_) {
        // The sort must use the same comparison as the binary search below, or names would be
        // missed.
        std::stable_sort(events_.begin(), events_.end(),
                         [](const EventEntry& a, const EventEntry& b) { return glKeyCompare(a.name, b.name) < 0; });
        eventsUnsorted_ = 0;
    }
    // With equal names the search returns the first match it lands on, not the earliest added: of
    // three entries that all match, mid is 1 and the middle one is returned.
    Qd::s32 lo = 0, hi = events_.count();
    while (lo < hi) {
        Qd::s32 mid = lo + (hi - lo) / 2;
        int c = glKeyCompare(events_[mid].name, eventName);
        if (c == 0)
            return events_[mid].event;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

void GLTable::activateDisplayInterface(GLTableDisplayInterface* interface) {
    // An interface that is already active is taken out first, so it is listed once and moves to
    // the place its present priority gives it. The pointer must not be null, since its priority is
    // read below.
    for (Qd::s32 i = 0; i < activeDisplays_.count(); ++i)
        if (activeDisplays_[i] == interface) {
            activeDisplays_.removeAt(i);
            break;
        }
    // Highest priority first; the search ends where the new one goes.
    Qd::s32 p = interface->priority();
    // Among equals the newest goes in front. Inserting 5 into 9, 5, 5, 1 tries mid 2, 1 and 0 and
    // ends with lo = 1, ahead of both fives.
    Qd::s32 lo = 0, hi = activeDisplays_.count();
    while (lo < hi) {
        Qd::s32 mid = lo + (hi - lo) / 2;
        if (activeDisplays_[mid]->priority() > p)
            lo = mid + 1;
        else
            hi = mid;
    }
    activeDisplays_.insertAt(lo, interface);
}

void GLTable::setDotMatrixPalette(Qd::s32 style) {
    static const Qd::s32 presets[4] = {7, 6, 2, 0};
    // An unknown style returns before palettePending is cleared; a valid one clears it even when
    // there is no display.
    if (style < 0 || style > 3)
        return;
    if (display)
        display->setColorPreset(presets[style]);
    palettePending = 0;
}

// ---- ArcadeFX

Qd::s32 GLTable::wantedArcadeFxMode() {
    // The two game settings combine by bits, so the result is 0, 3, 4 or 7.
    Qd::s32 mode = sides_.game->arcadeFxLevel() > 0 ? 4 : 0;
    if (sides_.game->arcadeFxSwitch())
        mode |= 3;
    return mode;
}

void GLTable::setArcadeFXMode(Qd::s32 mode) {
    // The mode is remembered before it is handed out, so it can be applied again later by passing
    // arcadeFxMode_ back in.
    arcadeFxMode_ = mode;
    GLArray<GLTableArcadeFx*> fx;
    collectOfType<GLTableArcadeFx>("ArcadeFX", fx);
    for (GLTableArcadeFx* f : fx)
        f->setMode(mode);
}

// ---- Balls, debug keys, controller interfaces

void GLTable::addBall(GLTableBall* ball) {
    if (!ball)
        return;
    // A ball without a number takes the first empty slot: with slots 0 and 2 filled it becomes 1,
    // and with no gap it gets the list's length.
    if (ball->number < 0) {
        Qd::s32 n = 0;
        while (n < balls_.count() && balls_[n])
            ++n;
        ball->number = n;
    }
    // Ball numbers come from the table's own numbering or the ball logic;
    // a list longer than the object capacity would be a broken invariant.
    if (ball->number >= ObjectCapacity)
        return;
    // The list is padded with null so that a ball's index equals its number; code that walks
    // balls_ has to skip the null entries.
    while (balls_.count() <= ball->number)
        balls_.append(nullptr);
    balls_[static_cast<Qd::s32>(ball->number)] = ball;
}

Qd::s32 GLTable::registerDebugKey(const std::string& text, GLTableDebugKeys* listener) {
    // The name's index in debugKeySetNames is also the listener's index in debugKeys_, so the two
    // lists must keep the same numbering. A repeated name gets a new number here.
    playTable->debugKeySetNames.append(text);
    const Qd::s32 n = playTable->debugKeySetNames.count() - 1;
    while (debugKeys_.count() <= n)
        debugKeys_.append(nullptr);
    debugKeys_[n] = listener;
    return n;
}

// Attaches keys to a set name that is already listed, replacing its listener. The first equal name
// wins, and an unknown name changes nothing.
void GLTable::registerDebugKeys(const std::string& setName, GLTableDebugKeys* keys) {
    Qd::s32 n = -1;
    for (Qd::s32 i = 0; i < playTable->debugKeySetNames.count(); ++i)
        if (playTable->debugKeySetNames[i] == setName) {
            n = i;
            break;
        }
    if (n < 0)
        return;
    while (debugKeys_.count() <= n)
        debugKeys_.append(nullptr);
    debugKeys_[n] = keys;
}

void GLTable::developerInput() {
    const GLTableInput& in = controller->input();
    if (in.godModeToggle)
        godMode = godMode ? 0 : 1;
    // Without a direction bit (4 to 7) the balls keep their motion; going on would set their
    // velocity to zero.
    if (!(in.directions & 0xF0u))
        return;
    // When opposite directions are held together the later test wins: bits 6 and 5 give x = 0.2,
    // bits 7 and 4 give z = 0.2.
    float x = 0.0f, z = 0.0f;
    if (in.directions & (1u << 6))
        x = -0.2f;
    if (in.directions & (1u << 5))
        x = 0.2f;
    if (in.directions & (1u << 7))
        z = -0.2f;
    if (in.directions & (1u << 4))
        z = 0.2f;
    for (GLTableBall* b : balls_)
        if (b && !b->isLocked())
            b->setVelocity(x, 0.0f, z);
}

bool GLTable::controllerInterfaceWantsInput() {
    // wantsPolling() is asked once, at collection, and interfaces that decline are not asked again
    // while the flag stays set. wantsInput() is asked on each call, up to the first yes.
    if (!controllerInterfacesCollected_) {
        GLArray<GLTableControllerInterface*> all;
        collectOfType<GLTableControllerInterface>("GLControllerInterface", all);
        for (GLTableControllerInterface* c : all)
            if (c->wantsPolling())
                controllerInterfaces_.append(c);
        controllerInterfacesCollected_ = 1;
    }
    for (GLTableControllerInterface* c : controllerInterfaces_)
        if (c->wantsInput())
            return true;
    return false;
}

// ---- How-to-play

void GLTable::howToPlayRestart() {
    resetPass();
    if (ballManager)
        ballManager->restart = 1;
    if (howToPlay)
        howToPlay->emitRestart();
}

void GLTable::howToPlayValue(Qd::s64 value) {
    if (howToPlay)
        howToPlay->emitValue(value);
}

void GLTable::howToPlayClearDisplay() {
    if (display)
        std::memset(display->frameBuffer(), 0, GLTableDisplay::FrameBytes);
    if (howToPlay)
        howToPlay->emitCleared();
}

// ---- Camera hold, results and statistics

void GLTable::setCameraHold(Qd::u8 hold) {
    if (hold == cameraHold)
        return;
    // The new value is stored before the camera manager is told, so it can read the current hold
    // from the table.
    cameraHold = hold;
    if (cameraManager)
        cameraManager->cameraHoldChanged();
}

// Can only raise the level: after 2, a request for 1 is ignored. Lowering it takes
// setInvalidation() or a new game.
void GLTable::raiseInvalidation(Qd::s32 level) {
    if (level > invalidationLevel_)
        setInvalidation(level);
}

void GLTable::setInvalidation(Qd::s32 level) {
    // The comparison has to come before the assignment. Going from 1 to 2 informs the play table,
    // while repeating 2 or returning to 0 does not.
    bool changed = level != invalidationLevel_;
    invalidationLevel_ = level;
    if (changed && (level == 1 || level == 2))
        playTable->invalidateChallenge(level);
}

void GLTable::gameStarted() {
    invalidationLevel_ = 0;
    // The game state is reset before the report is filled, so the report describes the new game.
    playTable->resetGameState();
    GLTableGameReport report;
    fillGameReport(report);
    sides_.game->reportGameStart(report);
}

void GLTable::gameOver(Qd::s64 a, Qd::s64 b) {
    ++gamesOverCount_;
    // This check comes before onGameOver(), which is passed the resulting level.
    if (operatorMenu && !operatorMenu->areSettingsAtFactory() && !operatorMenu->exempt)
        raiseInvalidation(2);
    playTable->onGameOver(a, b, invalidationLevel_);
    GLTableGameReport report;
    fillGameReport(report);
    sides_.game->reportGameOver(report);
}

void GLTable::pushPendingEntry(Qd::s32 a, Qd::s32 b) { pendingEntries_.append(PendingEntry{a, b}); }

void GLTable::takePendingEntry(Qd::s32& a, Qd::s32& b) {
    // Entries leave in the order they were pushed. An empty queue gives 0 and 0, which the caller
    // cannot tell from a pushed pair of zeros.
    a = b = 0;
    if (pendingEntries_.empty())
        return;
    a = pendingEntries_[0].a;
    b = pendingEntries_[0].b;
    pendingEntries_.removeAt(0);
}
