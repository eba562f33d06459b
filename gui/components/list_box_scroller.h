// The list box's smooth scroller: a scroll position in rows (counted from 1)
// moved by key steps, by a free glide with friction (the "riraz") after a
// release or a wheel step, and by a drag tracker that turns finger drags on
// its touch area into a row position.
#pragma once
#include "engine/core/types.h"
#include "gui/framework/input_events.h"
#include "gui/framework/movie.h"
#include "gui/framework/touch_handlers.h"

namespace GUI {

// Turns drags on its touch area into a position in cells.
struct sGUIDragTracker {
    float cellX = 8.0f;
    float cellY = 0.7f;
    float spare = 0.1f;
    cGUIQDMovieNodeOwner* nodeOwner = nullptr; // not owned
    Qd::s32 axis = cGUITouchAreaBase::Vertical;
    Qd::u8 wrap = 0;
    Qd::s32 rangeX = 1;
    Qd::s32 rangeY = 1;
    Qd::u8 dragging = 0;
    float lastX = 0, lastY = 0;
    float startX = 0, startY = 0;
    float changeX = 0, changeY = 0;
    float positionX = 1, positionY = 1;
    cGUITouchArea* area = nullptr; // owned by the scroller's owner
};

void guiDragTrackerUpdate(sGUIDragTracker& tracker, float dt);
void guiDragTrackerSetPosition(sGUIDragTracker& tracker, float x, float y);
void guiDragTrackerBind(sGUIDragTracker& tracker);
float guiDragTrackerReleaseSpeedX(const sGUIDragTracker& tracker);
float guiDragTrackerReleaseSpeedY(const sGUIDragTracker& tracker);

struct sGUIListScrollerSettings {
    float minSpeed = 0.1f;
    float maxSpeed = 50.0f;
    // 30 times it is the velocity a riraz step and one wheel unit add.
    float keySpeed = 0.3f;
    float acceleration = 20.0f;
    float deceleration = 8.0f;
    float friction = 4.5f;
    float stopSpeed = 0.2f;
    Qd::s32 runAhead = 10;
    Qd::u8 wrap = 0;
    // The drag tracker's first words.
    float cellX = 8.0f;
    float cellY = 0.7f;
    float spare = 0.1f;
    cGUIQDMovieNodeOwner* nodeOwner = nullptr;
    Qd::s32 axis = cGUITouchAreaBase::Vertical;
    Qd::u8 trackerWrap = 0;
    Qd::u8 vertical = 1;
};

struct sGUIListScroller {
    enum State : Qd::s32 { KeyStep = 0, Riraz = 1, Dragging = 2, Idle = 3 };
    enum Mode : Qd::u8 { ModeNone = 0, ModeKey = 1, ModeRiraz = 2 };

    sGUIListScrollerSettings settings;
    Qd::s32 count = 0;
    Qd::s32 targetRow = 1;
    Qd::s32 stepRow = 1;
    float position = 0;
    float velocity = 0;
    Qd::u8 disabled = 1;
    Qd::u8 keyHandled = 0;
    Qd::u8 mode = ModeNone;
    sGUIDragTracker tracker;
    Qd::u8 vertical = 1;
    Qd::s32 currentRow = 1;
    float fraction = 0;
    Qd::u8 changed = 0;
    Qd::s32 state = Idle;
    Qd::u8 touched = 0;
};

void guiListScrollerReset(sGUIListScroller& s);
void guiListScrollerInit(sGUIListScroller& s, const sGUIListScrollerSettings& settings);
// The tracker's cell: the area's extent over rows along the axis.
void guiListScrollerSetCellSize(sGUIListScroller& s, Qd::s32 rows);
void guiListScrollerEnable(sGUIListScroller& s);
void guiListScrollerDisable(sGUIListScroller& s);
void guiListScrollerSetCount(sGUIListScroller& s, Qd::s32 n);
void guiListScrollerSnap(sGUIListScroller& s);
void guiListScrollerStop(sGUIListScroller& s);
void guiListScrollerHalt(sGUIListScroller& s);
bool guiListScrollerIsMoving(const sGUIListScroller& s);
bool guiListScrollerIsIdle(const sGUIListScroller& s);
bool guiListScrollerKeyStep(sGUIListScroller& s, const sGUIKeyEvent& key);
bool guiListScrollerHandleKey(sGUIListScroller& s, const sGUIKeyEvent& key);
void guiListScrollerRirazForward(sGUIListScroller& s);
void guiListScrollerRirazBack(sGUIListScroller& s);
void guiListScrollerOnDrag(sGUIListScroller& s, const sGUIDragEvent& event);
void guiListScrollerUpdate(sGUIListScroller& s, float dt);

} // namespace GUI

