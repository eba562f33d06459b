/*
 * Shows a window of visibleRows rows onto a list whose items a handler counts and draws. The
 * selected item is firstIndex + selectedRow, and keys, row touches, paging, the scroll bar and the
 * scroller all work by changing that pair. With scrolling rows the scroller gives a whole position
 * and a fraction; the fraction drives the row animation, and a spare row at each end covers the
 * rows that are partly in view. Update first refreshes stale rows and then carries the scroller's
 * movement over to the window and the selection. Changes are reported to the group while the list
 * is active.
 */
#include "gui/components/list_box.h"

#include "engine/config_objects/rti.h"

#include <algorithm>
#include <cmath>

namespace {

void registerListBox(tClassRTI& rti) { cBasicNavComponent::RegisterNavRTI<cGUIListBox>(rti); }
tClassRTI g_listBoxRti("cGUIListBox", &registerListBox, &rtiCreate<cGUIListBox>, &rtiDestroy<cGUIListBox>);

} // namespace

cClassRTIBase* cGUIListBox::GetStaticClassRTI() { return &g_listBoxRti; }
cClassRTIBase* cGUIListBox::GetClassRTI() const { return &g_listBoxRti; }

cGUIListBox::cGUIListBox()
{
    GUI::guiListScrollerReset(scroller);
    // The tracker keeps the address of a member, so a plain copy of the box would track the
    // original's area.
    scroller.tracker.area = &scrollArea;
}

cGUIListBox::cGUIListBox(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                         cHandlerInterface* h, const sSettings& s, Qd::s32 id)
    : cBasicNavComponent(group, movie, path, id), handler(h), settings(s)
{
    // The box holds its own reference to the handler, given back by the destructor or when
    // SetHandler replaces it.
    if (handler)
        handler->addReference();
    GUI::guiListScrollerReset(scroller);
    scroller.tracker.area = &scrollArea;
}

cGUIListBox::~cGUIListBox()
{
    Qd::qdReleaseShared(handler);
    scrollArea.Reset();
}

void cGUIListBox::InitScroller(const GUI::sGUIListScrollerSettings& s)
{
    GUI::guiListScrollerInit(scroller, s);
    // The box's own node is the fallback when the settings have not supplied one.
    if (!scroller.tracker.nodeOwner)
        scroller.tracker.nodeOwner = &owner;
}

void cGUIListBox::Report(Qd::s32 kind)
{
    if (group)
        group->Notify(kind, id);
}

void cGUIListBox::PlayNavigation() { GUI::guiPlayComponentSound(GUI::kSoundNavigate); }

// A scroll-only list has no selection to show; the other setting hides it whenever the list lacks
// the focus.
bool cGUIListBox::ShowsSelection() const
{
    return !settings.scrollOnly && !(settings.selectionOnlyWhileFocused && !(flags & Focused));
}

// Scrolling rows include one spare at each end: 7 rows made leave 5 visible. Fewer than two made
// give 0, not a negative count.
void cGUIListBox::TakeRows(Qd::s32 made)
{
    settings.visibleRows = std::max(settings.scrollingRows ? made - 2 : made, 0);
}

void cGUIListBox::OnGroupLoad()
{
    // The handler has to create the rows before the group that holds them is loaded.
    if (handler)
        TakeRows(handler->CreateRows(rows, rowHandlers, owner));
    rows.Load();
}

void cGUIListBox::OnGroupStart()
{
    BindNodes();
    rows.Start();
    // Row events come back through the static RowEvent, with this box as the target.
    rows.SetEventTarget(this, &cGUIListBox::RowEvent);
    if (!scroller.tracker.nodeOwner)
        scroller.tracker.nodeOwner = &owner;
}

void cGUIListBox::BindNodes()
{
    if (settings.scrollingRows && owner.node)
        rowAnim.Bind(owner.movie.Get(), owner.FindChild(Qd::qdStringFromText("RowScrollAnim")));
    else
        rowAnim.Unbind();
}

void cGUIListBox::AttachMovie(cGUIQDMovie* movie)
{
    cBasicNavComponent::AttachMovie(movie);
    if (!handler)
        return;
    // The new movie may hold another number of rows, so the window and the selected row are
    // brought back into range below.
    TakeRows(handler->BindRows(rows, rowHandlers, owner));
    const Qd::s32 n = ItemCount(), v = settings.visibleRows;
    // With 10 items and 4 visible rows the window can start at 6 at the latest; a list that fits
    // starts at 0.
    firstIndex = n <= v ? 0 : std::min(firstIndex, n - v);
    selectedRow = std::clamp(selectedRow, 0, std::max(v - 1, 0));
    if (IsActive())
        ScrollTo(selectedRow, firstIndex);
}

void cGUIListBox::SetHandler(cHandlerInterface* h)
{
    // Referenced before the old one is released, so setting the same handler again cannot destroy
    // it in between.
    if (h)
        h->addReference();
    Qd::qdReleaseShared(handler);
    handler = h;
    if (!handler)
        return;
    TakeRows(handler->BindRows(rows, rowHandlers, owner));
    const Qd::s32 n = ItemCount(), v = settings.visibleRows;
    firstIndex = n <= v ? 0 : std::clamp(firstIndex, 0, n - v);
    ScrollTo(selectedRow, firstIndex);
    // ScrollTo does not refill the rows when the first index stays the same, and the new handler's
    // items must be drawn.
    if (IsActive())
        Refresh();
}

// Sets the row animation to a fraction of its span: a clip from 2 to 4 at fraction 0.25 stands at
// 2.5.
void cGUIListBox::SetRowAnim(float fraction)
{
    cGUIAnimClipPlayer* p = rowAnim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    // The rows' clip (the animation's first), or the whole animation without one.
    if (p->clip < 0)
        p->SetClip(0);
    const bool clipped = p->clip >= 0;
    const float start = clipped ? p->startTime : 0.0f, end = clipped ? p->endTime : p->Duration();
    // The player must not run on by itself, as the scroller alone decides the time.
    p->Stop();
    p->playback.setTime(start + fraction * (end - start));
}

void cGUIListBox::ResetRowFraction()
{
    scroller.fraction = 0;
    SetRowAnim(0);
}

// Tells the scroller how many positions the window can take, counted from 1: 10 items and 4 rows
// give 7 positions, and firstIndex 6 is position 7.
void cGUIListBox::UpdateScrollRange()
{
    if (!settings.scrollingRows)
        return;
    const Qd::s32 n = ItemCount(), v = settings.visibleRows;
    if (v < n) {
        GUI::guiListScrollerSetCount(scroller, n - v + 1);
        scroller.currentRow = firstIndex + 1;
    } else {
        GUI::guiListScrollerSetCount(scroller, 1);
        scroller.currentRow = 1;
    }
}

// Fills all rows through the handler, then repairs a selection the data no longer supports.
void cGUIListBox::Refresh()
{
    if (!handler)
        return;
    if (!IsActive()) {
        // One version behind, so that an Update still sees the rows as stale, even if the data
        // does not change again.
        seenDataVersion = handler->dataVersion - 1;
        return;
    }
    handler->BeginRefresh();
    const Qd::s32 v = settings.visibleRows;
    const Qd::s32 count = settings.scrollingRows ? v + 2 : v;
    // The spare row on top shows the item before the window. With firstIndex 0 and 4 visible rows
    // the handler is asked for items -1 to 4, so FillRow must cope with indices outside the list.
    const Qd::s32 firstShown = settings.scrollingRows ? firstIndex - 1 : firstIndex;
    const bool shows = ShowsSelection();
    for (Qd::s32 i = 0; i < count; ++i)
        handler->FillRow(rows, i, firstShown + i, shows && i == HandlerRow(selectedRow));
    handler->EndRefresh();
    UpdateScrollRange();
    const Qd::s32 n = ItemCount();
    // The selection returns to the first item when the list has shrunk past it or the handler has
    // signalled a reset.
    if ((n > 0 && firstIndex + selectedRow >= n) || handler->resetStamp != seenResetStamp) {
        if (settings.scrollingRows) {
            GUI::guiListScrollerStop(scroller);
            ResetRowFraction();
        }
        // Stored before SelectItem, which can call Refresh again; with the old stamp that call
        // would take this branch too and recurse.
        seenResetStamp = handler->resetStamp;
        SelectItem(0);
    }
    seenDataVersion = handler->dataVersion;
    seenResetStamp = handler->resetStamp;
}

void cGUIListBox::SelectItem(Qd::s32 index)
{
    const Qd::s32 n = ItemCount();
    if (!handler || n == 0)
        return;
    const Qd::s32 v = std::max(settings.visibleRows, 1);
    index = std::clamp(index, 0, n - 1);
    Qd::s32 first = firstIndex;
    // An item outside the window is brought to its middle: with 20 items and 5 rows, item 10 gives
    // first 8 and row 2. Near the end the window stops short, so item 19 gives first 15 and row 4.
    if (index < first || index >= first + v) {
        first = index - v / 2;
        first = std::min(first, n - v);
        first = std::max(first, 0);
    }
    if (first == firstIndex) {
        SetSelectedRow(index - first);
        return;
    }
    firstIndex = first;
    selectedRow = index - first;
    // While inactive only the indices are stored; Activate draws them later.
    if (IsActive()) {
        Refresh();
        UpdateScrollRange();
        Report(kEventChanged);
    }
}

void cGUIListBox::ScrollTo(Qd::s32 row, Qd::s32 first)
{
    const Qd::s32 n = ItemCount();
    // A start outside the list is ignored, not clamped.
    if (first < 0 || first > n)
        return;
    // The window never starts past N - V, so the selected row stays inside it.
    first = std::min(first, std::max(n - settings.visibleRows, 0));
    // Keeps the selection on a real item in a short list: row 3 with 2 items becomes row 1.
    const Qd::s32 index = std::clamp(first + row, 0, std::max(n - 1, 0));
    if (first == firstIndex) {
        SetSelectedRow(index - first);
        return;
    }
    firstIndex = first;
    selectedRow = index - first;
    if (IsActive()) {
        Refresh();
        UpdateScrollRange();
        Report(kEventChanged);
    }
}

// Moves the selection inside the present window without refilling the rows. The row is taken as
// given, so callers must pass one that is in range.
void cGUIListBox::SetSelectedRow(Qd::s32 row)
{
    const Qd::s32 old = selectedRow;
    selectedRow = row;
    if (!IsActive())
        return;
    if (handler && ShowsSelection())
        handler->OnScroll(rows, HandlerRow(selectedRow), firstIndex + selectedRow);
    UpdateScrollRange();
    // No event for an unchanged row; Update calls this again and again while the scroller rests.
    if (selectedRow != old)
        Report(kEventChanged);
}

// Moves the window no further than needed: an item above becomes the top row and one below the
// bottom row. With 4 rows, item 9 gives first 6 and row 3.
void cGUIListBox::GoToIndex(Qd::s32 index)
{
    const Qd::s32 v = settings.visibleRows;
    if (v <= 0)
        return;
    if (index >= firstIndex && index < firstIndex + v) {
        SetSelectedRow(index - firstIndex);
        return;
    }
    if (index < firstIndex)
        ScrollTo(0, index);
    else
        ScrollTo(v - 1, index - v + 1);
    // The window has moved by whole rows, so no part of a row may stay scrolled out.
    ResetRowFraction();
}

void cGUIListBox::StepForward(bool repeat)
{
    const Qd::s32 n = ItemCount(), v = settings.visibleRows;
    if (n < 2)
        return;
    // Without a selection a step moves the window itself by one item.
    if (settings.scrollOnly) {
        const Qd::s32 last = std::max(n - v, 0);
        Qd::s32 first = firstIndex;
        if (first < last) {
            ++first;
            // For the last position, when FractionShows holds, the scroller makes the move. The
            // jumping flag tells Update to take the window from the scroller while it runs.
            if (first == last && FractionShows()) {
                firstIndex = first;
                selectedRow = v - 1;
                jumping = 1;
                PlayNavigation();
                GUI::guiListScrollerRirazForward(scroller);
                return;
            }
        } else if (!repeat && settings.wrap) {
            // Wraps only on a fresh press; a repeating key stops at the end.
            first = 0;
        }
        if (first != firstIndex) {
            firstIndex = first;
            PlayNavigation();
            Refresh();
        }
        return;
    }
    const Qd::s32 current = firstIndex + selectedRow;
    Qd::s32 next = current;
    if (current + 1 < n) {
        next = current + 1;
        // The last item already lies within the window, but FractionShows holds, so the scroller
        // covers the rest of the way and GoToIndex is not used.
        if (next == n - 1 && next - firstIndex <= v - 1 && FractionShows()) {
            selectedRow = v - 1;
            jumping = 1;
            PlayNavigation();
            GUI::guiListScrollerRirazForward(scroller);
            return;
        }
    } else if (!repeat && settings.wrap) {
        next = 0;
    }
    // At an end without wrapping there is neither a sound nor a move.
    if (next != current) {
        PlayNavigation();
        GoToIndex(next);
    }
}

void cGUIListBox::StepBack(bool repeat)
{
    const Qd::s32 n = ItemCount(), v = settings.visibleRows;
    if (n < 2)
        return;
    if (settings.scrollOnly) {
        Qd::s32 first = firstIndex;
        if (first > 0) {
            --first;
            // The mirror of the forward step: the scroller makes the last move to the top.
            if (first == 0 && FractionShows()) {
                firstIndex = first;
                selectedRow = 0;
                jumping = 1;
                PlayNavigation();
                GUI::guiListScrollerRirazBack(scroller);
                return;
            }
        } else if (!repeat && settings.wrap) {
            // Wrapping back shows the last full window, or stays at 0 when the list fits.
            first = std::max(n - v, 0);
        }
        if (first != firstIndex) {
            firstIndex = first;
            PlayNavigation();
            Refresh();
        }
        return;
    }
    const Qd::s32 current = firstIndex + selectedRow;
    Qd::s32 next = current;
    if (current > 0) {
        next = current - 1;
        // The scroller is used for the first item alone; other steps go through GoToIndex.
        if (next == 0 && FractionShows()) {
            selectedRow = 0;
            jumping = 1;
            PlayNavigation();
            GUI::guiListScrollerRirazBack(scroller);
            return;
        }
    } else if (!repeat && settings.wrap) {
        next = n - 1;
    }
    if (next != current) {
        PlayNavigation();
        GoToIndex(next);
    }
}

void cGUIListBox::PageForward(bool repeat)
{
    const Qd::s32 n = ItemCount();
    if (n < 2)
        return;
    Qd::s32 index = SelectedIndex() + settings.visibleRows;
    // A page past the end first stops on the last item, and only a fresh press from there wraps.
    // With 10 items and 4 rows, item 7 goes to 9, and the next press goes to 0.
    if (index > n - 1)
        index = settings.wrap && !repeat && SelectedIndex() == n - 1 ? 0 : n - 1;
    GoToIndex(index);
    ResetRowFraction();
}

void cGUIListBox::PageBack(bool repeat)
{
    const Qd::s32 n = ItemCount();
    if (n < 2)
        return;
    Qd::s32 index = SelectedIndex() - settings.visibleRows;
    // The same at the other end: item 2 goes to 0, and a fresh press from 0 goes to the last item
    // if wrapping is on.
    if (index < 0)
        index = settings.wrap && !repeat && SelectedIndex() == 0 ? n - 1 : 0;
    GoToIndex(index);
    ResetRowFraction();
}

void cGUIListBox::ScrollToFraction(float x)
{
    const Qd::s32 range = ItemCount() - settings.visibleRows;
    // Rounding a NaN or an infinity to an integer has no defined result, so both are refused.
    if (!std::isfinite(x))
        return;
    // With 10 items and 4 rows the range is 6, and x 0.5 starts the window at 3. A list that fits
    // gives 0.
    const Qd::s32 first = std::clamp(static_cast<Qd::s32>(std::lround(static_cast<float>(range) * x)), 0, std::max(range, 0));
    // A movement still running would otherwise overwrite the new position at the next update.
    GUI::guiListScrollerStop(scroller);
    ResetRowFraction();
    // The selected row is kept, so the selected item changes along with the window.
    ScrollTo(selectedRow, first);
    UpdateScrollRange();
}

float cGUIListBox::ScrollPosition()
{
    const Qd::s32 range = ItemCount() - settings.visibleRows;
    // A list that fits reports the middle, which also avoids a division by zero.
    if (range <= 0)
        return 0.5f;
    // With a range of 6, firstIndex 3 and fraction 0.5 give 3.5 / 6, about 0.58, so the value
    // moves smoothly between rows.
    return (static_cast<float>(firstIndex) + (settings.scrollingRows ? scroller.fraction : 0.0f)) /
           static_cast<float>(range);
}

float cGUIListBox::PageRatio()
{
    if (!handler || settings.visibleRows <= 0)
        return 0.0f;
    // Items per window: 10 items on 4 rows give 2.5, and a value above 1 means that there is more
    // than fits.
    return static_cast<float>(ItemCount()) / static_cast<float>(settings.visibleRows);
}

bool cGUIListBox::CanScroll() { return handler && ItemCount() - settings.visibleRows > 0; }

void cGUIListBox::ScrollBarStepForward()
{
    // Waits for the scroller to rest and for its last change to be taken. Passing true as repeat
    // keeps the scroll bar from wrapping round.
    if (GUI::guiListScrollerIsIdle(scroller) && !scroller.changed)
        StepForward(true);
}

void cGUIListBox::ScrollBarStepBack()
{
    if (GUI::guiListScrollerIsIdle(scroller) && !scroller.changed)
        StepBack(true);
}

bool cGUIListBox::HandleKey(const GUI::sGUIKeyEvent& e)
{
    if (!(flags & Focusable))
        return false;
    // The handler sees a key before the list does, even when an earlier key has already been
    // handled in this update.
    if (handler && handler->HandleKey(e)) {
        flags |= kKeyHandled;
        return true;
    }
    const bool scrollerBusy =
        scroller.state == GUI::sGUIListScroller::Dragging || scroller.state == GUI::sGUIListScroller::Riraz;
    // The list takes one key per update, as Update clears the flag, and none while the scroller is
    // dragged or gliding.
    if ((flags & kKeyHandled) || scrollerBusy || e.kind == GUI::sGUIKeyEvent::Held)
        return false;
    const bool repeat = e.kind == GUI::sGUIKeyEvent::Repeat;
    if (e.key == settings.selectKey) {
        // Holding the select key must not click again and again.
        if (repeat)
            return false;
        Report(kEventClicked);
    } else if (e.key == settings.nextKey) {
        StepForward(repeat);
    } else if (e.key == settings.previousKey) {
        StepBack(repeat);
    } else {
        return false;
    }
    flags |= kKeyHandled;
    return true;
}

void cGUIListBox::Update(float dt)
{
    // Done first, so that the scroller below works with the present item count.
    if (handler && handler->dataVersion != seenDataVersion)
        Refresh();
    GUI::guiUpdateTouchHandlers(rowHandlers, dt);
    rows.Update(dt);
    if (settings.scrollingRows) {
        GUI::guiListScrollerUpdate(scroller, dt);
        const Qd::s32 n = ItemCount(), v = settings.visibleRows;
        if (GUI::guiListScrollerIsMoving(scroller)) {
            SetRowAnim(scroller.fraction);
            // During a jump the step has already chosen the selected row, so only the window
            // follows the scroller.
            if (jumping) {
                if (scroller.changed) {
                    // Scroller positions count from 1 and window positions from 0.
                    firstIndex = std::clamp(scroller.currentRow - 1, 0, std::max(n - v, 0));
                    selectedRow = std::clamp(selectedRow, 0, std::max(std::min(v, n - firstIndex) - 1, 0));
                    Refresh();
                    Report(kEventChanged);
                }
            } else if (scroller.changed) {
                // The selection stays on its item while the window moves: first 3 and row 2 select
                // item 5, and position 5 makes that first 4 and row 1. An item that leaves the
                // window hands the selection to the nearest row.
                Qd::s32 index = firstIndex + selectedRow;
                Qd::s32 first = scroller.currentRow - 1;
                if (first < 0) {
                    // A position before the list pulls the selected item back by the same amount.
                    index += first;
                    first = 0;
                }
                // Past the last scroll position only through a stale row: the window stays whole.
                first = std::min(first, std::max(n - v, 0));
                firstIndex = first;
                Qd::s32 row = std::clamp(index - first, 0, std::max(v - 1, 0));
                // A list shorter than the window has no item on its lower rows.
                row = std::max(std::min(row, n - 1 - first), 0);
                selectedRow = row;
                Refresh();
                Report(kEventChanged);
            } else {
                // Keeps the selection off rows that are mostly out of view. Above
                // firstRowThreshold row 0 is barred, and below lastRowThreshold the bottom row is
                // barred; with 4 rows and both true, rows 1 and 2 remain.
                Qd::s32 lo = scroller.fraction > settings.firstRowThreshold ? 1 : 0;
                Qd::s32 hi = scroller.fraction < settings.lastRowThreshold ? v - 2 : v - 1;
                // The upper bound is held at or above the lower one, as clamp requires.
                hi = std::max(std::min(hi, n - 1 - firstIndex), lo);
                const Qd::s32 row = std::clamp(selectedRow, lo, hi);
                if (row != selectedRow) {
                    selectedRow = row;
                    if (handler && ShowsSelection())
                        handler->OnScroll(rows, HandlerRow(selectedRow), firstIndex + selectedRow);
                    Report(kEventChanged);
                }
            }
        } else {
            // The glide's last step ends it: the rows take its final fraction too.
            SetRowAnim(scroller.fraction);
            // The movement is over, so the next one follows the ordinary rules for the selection
            // again.
            jumping = 0;
            SetSelectedRow(selectedRow);
        }
    }
    // Opens the list for the next key.
    flags &= ~kKeyHandled;
}

void cGUIListBox::RowEvent(void* target, Qd::s32 kind, Qd::s32 rowId)
{
    static_cast<cGUIListBox*>(target)->OnRowEvent(kind, rowId);
}

void cGUIListBox::OnRowEvent(Qd::s32 kind, Qd::s32 rowId)
{
    // Row ids count the spare top row when rows scroll, so id 1 is visible row 0.
    const Qd::s32 row = settings.scrollingRows ? rowId - 1 : rowId;
    // Ignores the spare rows and rows that have no item behind them.
    if (row < 0 || row >= settings.visibleRows || firstIndex + row >= ItemCount())
        return;
    if (kind == 0) {
        // The first event on a row selects it; a further one on the selected row counts as a
        // click.
        if (row == selectedRow) {
            Report(kEventClicked);
        } else {
            SetSelectedRow(row);
            Report(kEventRowPicked);
        }
    } else if (kind == 1) {
        // kEventChanged follows below even when the row was already selected.
        if (row != selectedRow)
            SetSelectedRow(row);
        Report(kEventChanged);
        Report(kEventRowPicked);
    }
}

void cGUIListBox::OnFocusGained()
{
    // Set before the handler is called, so that ShowsSelection already gives the new answer during
    // the call.
    flags |= Focused;
    if (handler)
        handler->OnFocusGained(rows, HandlerRow(selectedRow), SelectedIndex());
    Report(kEventFocusGained);
}

void cGUIListBox::OnFocusLost()
{
    flags &= ~Focused;
    if (handler)
        handler->OnFocusLost(rows, HandlerRow(selectedRow), SelectedIndex());
    Report(kEventFocusLost);
}

bool cGUIListBox::OnTouch(const GUI::sGUITouchEvent& e)
{
    bool consumed = GUI::guiDispatchTouchEvent(rowHandlers, e);
    // The scroll area gets the event even when a row has consumed it, since a touch on a row may
    // become a drag. The call stands to the left of the || so that it is not skipped.
    if (settings.scrollingRows && !scroller.disabled)
        consumed = scrollArea.OnTouch(e) || consumed;
    return consumed;
}

void cGUIListBox::OnDrag(const GUI::sGUIDragEvent& e)
{
    GUI::guiDispatchDragEvent(rowHandlers, e);
    if (settings.scrollingRows)
        GUI::guiListScrollerOnDrag(scroller, e);
}

void cGUIListBox::OnTouchBegin(Qd::s32) { scroller.touched = 1; }

void cGUIListBox::OnTouchEnd(Qd::s32) { scroller.touched = 0; }

void cGUIListBox::CollectTouchHandlers(GUI::cGUITouchHandlerList& list) { cBasicNavComponent::CollectTouchHandlers(list); }

bool cGUIListBox::IsMoving()
{
    // Counts the box's own busy flag, the rows' group and the scroller, so it turns false only
    // when all three are at rest.
    return (flags & Busy) || (rows.flags & GUI::cGUIComponentGroup::Busy) || GUI::guiListScrollerIsMoving(scroller);
}

void cGUIListBox::Activate()
{
    if (IsActive())
        return;
    // Set before Refresh, which fills no rows for an inactive list.
    flags |= Active;
    SetRowAnim(0.0f);
    rows.Activate();
    touch.Enable();
    if (settings.scrollingRows) {
        // A list without visible rows still gives the scroller a count of at least 1.
        GUI::guiListScrollerSetCellSize(scroller, std::max(settings.visibleRows, 1));
        GUI::guiListScrollerEnable(scroller);
        UpdateScrollRange();
    }
    jumping = 0;
    // Draws what was selected or changed while the list was inactive.
    Refresh();
}

void cGUIListBox::Deactivate()
{
    if (!IsActive())
        return;
    flags &= ~Active;
    rows.Deactivate();
    GUI::guiListScrollerHalt(scroller);
    touch.Disable();
}

// Unlike Deactivate, this does not ask whether the list is active, so rows, scroller and touch are
// halted in any state.
void cGUIListBox::Stop()
{
    rows.Stop();
    flags &= ~Active;
    GUI::guiListScrollerHalt(scroller);
    touch.Disable();
}
