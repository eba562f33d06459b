/*
 * Shows a paged book: chapters found by probing text keys, each page a scrolling text, with a
 * heading and picture shared by its chapter. Open fills the page list. On activation a book of two
 * or more pages is handed to a horizontal dial, which borrows page slots from the screen as items
 * come into view, slides them by their offset and reports the centred page. ShowPage then updates
 * heading, picture and indicator. The screen's moving flag is set when the pane is grabbed and
 * cleared when it settles; meanwhile page keys are refused and the scroll bar has no target.
 */
#include "game/menus/book_screen.h"

#include "engine/scene/model/model.h"
#include "engine/scene/space.h"
#include "game/menus/sound_set.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "engine/config_objects/rti_property.h"
#include "game/menus/screen_layer_handler.h"
#include "gui/framework/screen_layer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#ifndef KV_VERSION_TEXT
#error "KV_VERSION_TEXT is the project's version, set by the build"
#endif

using Qd::PureString;
using Qd::qdStringFromText;

namespace {

void registerBook(tClassRTI& rti)
{
    rti.AddParent(cMETROPanelScreen::GetStaticClassRTI());
    rti.AddParent(cDelayedActivationScreen::GetStaticClassRTI());
    rti.AddParent(cOrientedScreenHandler::GetStaticClassRTI());
    rti.AddParent(GUI::cGUIScreenHandler::GetStaticClassRTI());
    cDelayedActivationScreen::RegisterProperties(rti);
    cMETROPanelScreen::RegisterProperties(rti);
}
tClassRTI g_bookRti("cBookScreen", registerBook, rtiCreate<cBookScreen>, rtiDestroy<cBookScreen>);
// Prefix and Title are written through setters, the other properties straight into their fields.
void registerOpenParams(tClassRTI& rti)
{
    using P = cBookScreenOpenParams;
    rti.AddProperty(new tSimpleRTIProperty<P, bool>("TableGuide", &P::TableGuide));
    rti.AddProperty(new tSimpleRTIProperty<P, Qd::s8>("HAlign", &P::HAlign));
    rti.AddProperty(new tSimpleRTIProperty<P, Qd::s8>("VAlign", &P::VAlign));
    rti.AddProperty(new tSimpleRTIProperty<P, Qd::s8>("IconID", &P::IconID));
    rti.AddProperty(new tManualRTIProperty<P, PureString>("Prefix", &P::SetPrefix));
    rti.AddProperty(new tManualRTIProperty<P, PureString>("Title", &P::SetTitle));
}
tClassRTI g_openParamsRti("cBookScreenOpenParams", registerOpenParams, rtiCreate<cBookScreenOpenParams>,
                          rtiDestroy<cBookScreenOpenParams>);
// The pane and the picture have no create or destroy function here: they need a group, a movie and
// a path, which the screen's Load gives them.
tAbstractClassRTI g_paneRti("cBookPaneDialSwitch");
tAbstractClassRTI g_imageRti("cBookImageHolder");
// The sound set's entries of "lapozas04" and "lapozas04r".
constexpr Qd::s32 kPageTurnSound = 10;
constexpr Qd::s32 kPageTurnBackSound = 11;

bool hasKey(const Qd::TextList& texts, PureString key)
{
    // The count is tested first so that an empty list never passes -1 as the second argument.
    return texts.count() > 0 && texts.FindIndex(key, texts.count() - 1) >= 0;
}

PureString view(const std::string& s) { return PureString(s.data(), static_cast<Qd::s32>(s.size())); }

Qd::Ucs2 ucs2Of(const char* text)
{
    Qd::Ucs2 out;
    Qd::Ucs2::fromUtf8(out, text, static_cast<Qd::s32>(std::strlen(text)));
    return out;
}

// The text with its first "%n" replaced by the argument.
Qd::Ucs2 formatOne(Qd::PureUcs2 format, Qd::PureUcs2 argument)
{
    std::vector<Qd::u16> out;
    out.reserve(static_cast<size_t>(format.length + argument.length));
    bool done = false;
    for (Qd::s32 i = 0; i < format.length; ++i) {
        // Only the first "%n" is replaced; later ones are copied as plain text. The bound on i + 1
        // lets a '%' at the very end through as an ordinary character.
        if (!done && format[i] == '%' && i + 1 < format.length && format[i + 1] == 'n') {
            out.insert(out.end(), argument.begin(), argument.end());
            done = true;
            ++i;
            continue;
        }
        out.push_back(format[i]);
    }
    return Qd::Ucs2(Qd::PureUcs2(out.data(), static_cast<Qd::s32>(out.size())));
}

// The world matrix of the named node, or null when the model or the node is missing. The pointer
// refers into the node, so it is good only as long as the node is.
const Qd::Matrix_float* worldOf(Qd::Fp::Model* model, const char* name)
{
    Qd::Fp::Space* node = model ? model->findNode(qdStringFromText(name)) : nullptr;
    return node ? &node->getWorldMatrix() : nullptr;
}

} // namespace

const char* menuVersionText() { return KV_VERSION_TEXT; }

// Puts a screen into the history directly under the current one, so that going back reaches it.
// With several calls the last one ends up nearest the current screen: inserting A and then B gives
// A, B, current. An unknown name, or the current screen itself, changes nothing.
void menuInsertBelowCurrent(GUI::cGUIScreenCollection* collection, PureString name)
{
    if (!collection)
        return;
    GUI::cGUIScreen* s = collection->ScreenNamed(name);
    if (!s || s == collection->current)
        return;
    // While a screen enters, the history does not hold it yet: what goes
    // below it goes on top.
    auto& h = collection->history;
    if (!h.empty() && h.back() == collection->current)
        h.insert(h.end() - 1, s);
    else
        h.push_back(s);
}

cClassRTIBase* cBookScreenOpenParams::GetStaticClassRTI() { return &g_openParamsRti; }
cClassRTIBase* cBookScreenOpenParams::GetClassRTI() const { return &g_openParamsRti; }

// ---- The pane.

cClassRTIBase* cBookPaneDialSwitch::GetStaticClassRTI() { return &g_paneRti; }
cClassRTIBase* cBookPaneDialSwitch::GetClassRTI() const { return &g_paneRti; }

cBookPaneDialSwitch::cBookPaneDialSwitch(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, PureString path,
                                         Qd::s32 id)
    : cDialSwitchBaseComponent(group, movie, path, id)
{
    axis = Horizontal;
    motion.maxSpeed = 15.0f;
    motion.acceleration = 50.0f;
    motion.deceleration = 50.0f;
}

// Lays the pages side by side, each one window wide. With a window of 400 and three pages the
// centres are 200, 600 and 1000 and the total length is 1200.
void cBookPaneDialSwitch::MeasureItems()
{
    items.clear();
    const float w = AreaLength();
    const Qd::s32 n = screen ? screen->book.PageCount() : 0;
    for (Qd::s32 i = 0; i < n; ++i)
        items.push_back(sItem{(static_cast<float>(i) + 0.5f) * w, w, i});
    totalLength = static_cast<float>(n) * w;
    windowLength = w;
    // An index out of range falls back to the first item. OnActivated relies on this when it
    // passes -1 for a book opened afresh.
    if (currentItem < 0 || currentItem >= n)
        currentItem = 0;
    if (n > 0)
        position = items[static_cast<size_t>(currentItem)].centre;
    // The position was set above from the current item, so no other start position is wanted.
    needsStartPosition = 0;
}

// Visuals left from an earlier visit are given back while the slot list still names them; clearing
// the list first would leave the screen's page slots marked as in use.
void cBookPaneDialSwitch::Activate()
{
    ReleaseAllItemVisuals(false);
    slots.clear();
    moved = 0;
    samplePlayed = 0;
    cDialSwitchBaseComponent::Activate();
}

cDialSwitchBaseComponent::sExtent cBookPaneDialSwitch::GetItemExtent(Qd::s32 index)
{
    sExtent e;
    if (index >= 0 && index < static_cast<Qd::s32>(items.size())) {
        e.centre = items[static_cast<size_t>(index)].centre;
        e.size = items[static_cast<size_t>(index)].width;
    }
    return e;
}

// A new drag counts as a new motion: clearing both flags lets it play one page sound of its own.
// The screen is told before the base starts dragging, so it is already marked as moving.
void cBookPaneDialSwitch::BeginDrag()
{
    moved = 0;
    samplePlayed = 0;
    if (screen)
        screen->OnPaneGrabbed();
    cDialSwitchBaseComponent::BeginDrag();
}

void cBookPaneDialSwitch::Turn(Qd::s32 direction)
{
    const Qd::s32 n = GetItemCount();
    if (n < 2 || state == Dragging || !screen)
        return;
    // Paging stops at the book's ends: the strip is not a dial for a book.
    const Qd::s32 from = state == MovingToTarget && selectedItem >= 0 ? selectedItem : currentItem;
    const Qd::s32 to = from + direction;
    if (to < 0 || to >= n)
        return;
    // From rest the motion is set up as a drag would do it: flags cleared and the screen marked as
    // moving, without which OnSettled would ignore the end of the turn. Item and target are set to
    // the starting point before StepTo moves them on.
    if (state == Idle) {
        moved = 0;
        samplePlayed = 0;
        screen->OnPaneGrabbed();
        StartMotion(direction > 0 ? 25.0f : -25.0f);
        selectedItem = from;
        motion.target = motion.position;
    }
    StepTo(to);
}

// Compares the position before and after the base's step; a change above 0.01 counts as movement.
// The first such frame plays the page sound, and samplePlayed keeps later frames of the same
// motion silent.
void cBookPaneDialSwitch::UpdateMotion(float dt)
{
    const float before = position;
    cDialSwitchBaseComponent::UpdateMotion(dt);
    if (std::fabs(position - before) > 0.01f)
        moved = 1;
    if (moved && !samplePlayed && screen) {
        screen->PlaySample(motion.speed);
        samplePlayed = 1;
    }
}

void cBookPaneDialSwitch::OnSettled()
{
    // A settling that no drag or turn began, such as one at activation, has no sound to play and
    // no slots to tidy.
    if (!screen || !screen->moving)
        return;
    // A motion too small for UpdateMotion to notice still gets its sound here.
    if (!samplePlayed) {
        screen->PlaySample(motion.speed);
        samplePlayed = 1;
    }
    screen->OnPaneStopped();
}

void cBookPaneDialSwitch::CreateItemVisual(sSlot& slot, float)
{
    slot.size = windowLength;
    slot.position = GetItemExtent(slot.item).centre;
    const Qd::s32 s = screen ? screen->AcquireSlot(items.empty() ? -1 : items[static_cast<size_t>(slot.item)].page) : -1;
    // The visual pointer carries a number, not an address: the page slot's index plus one. Slot 0
    // is stored as 1, and a failed AcquireSlot (-1) becomes null, which reads as no visual. Code
    // that reads it back must subtract one and must not dereference it.
    slot.visual = reinterpret_cast<void*>(static_cast<intptr_t>(s + 1));
}

void cBookPaneDialSwitch::PlaceItemVisual(sSlot& slot, float offset, float)
{
    const Qd::s32 s = static_cast<Qd::s32>(reinterpret_cast<intptr_t>(slot.visual)) - 1;
    if (!screen || windowLength <= 0)
        return;
    // Maps the offset from the centre to the slide's range: 0 gives 0.5, one window length gives 0
    // (the right end) and minus one window length gives 1 (the left end).
    if (s >= 0)
        screen->PlaceSlot(s, 0.5f - offset / (2.0f * windowLength));
    // The item within half a window of the centre becomes the current one, so heading and picture
    // change midway through a turn, not at its end. ShowPage returns true only when the page
    // differs from the last one shown.
    if (std::fabs(offset) < windowLength / 2 && slot.item >= 0 && slot.item < GetItemCount()) {
        const Qd::s32 page = items[static_cast<size_t>(slot.item)].page;
        currentItem = slot.item;
        if (screen->ShowPage(page))
            moved = 1;
    }
}

// Frees the page slot behind a visual and clears the visual, so a second call for the same item
// does nothing.
void cBookPaneDialSwitch::ReleaseItemVisual(Qd::s32 index)
{
    if (index < 0 || index >= static_cast<Qd::s32>(slots.size()))
        return;
    const Qd::s32 s = static_cast<Qd::s32>(reinterpret_cast<intptr_t>(slots[static_cast<size_t>(index)].visual)) - 1;
    if (screen && s >= 0)
        screen->ReleaseSlot(s);
    slots[static_cast<size_t>(index)].visual = nullptr;
}

void cBookPaneDialSwitch::ReleaseAllItemVisuals(bool)
{
    for (Qd::s32 i = 0; i < static_cast<Qd::s32>(slots.size()); ++i)
        ReleaseItemVisual(i);
}

// ---- The picture.

cClassRTIBase* cBookImageHolder::GetStaticClassRTI() { return &g_imageRti; }
cClassRTIBase* cBookImageHolder::GetClassRTI() const { return &g_imageRti; }

cBookImageHolder::cBookImageHolder(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, PureString path, Qd::s32 id)
    : cBasicGUIComponent(group, movie, path, id)
{
}

cBookImageHolder::~cBookImageHolder()
{
    current.Release();
    next.Release();
}

// A child that is not found is unbound, so no node from an earlier binding stays in use. The other
// methods accept these empty nodes.
void cBookImageHolder::BindNodes()
{
    cGUIQDMovie* m = owner.movie.Get();
    auto bind = [&](cGUIQDMovieNodeOwner& o, const char* name) {
        cGUIQDMovieNode* n = owner.node ? owner.FindChild(qdStringFromText(name)) : nullptr;
        if (n)
            o.Bind(m, n);
        else
            o.Unbind();
    };
    bind(anim, "Anim");
    bind(panel, "Panel");
    bind(viewPanel, "ViewPanel");
}

// With toEnd the clip's final state is taken at once, without playing. A missing player, animation
// or clip is passed over silently.
void cBookImageHolder::PlayClip(const char* name, bool toEnd)
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    if (!p || !p->animation)
        return;
    const Qd::s32 clip = qdFindAnimationClip(*p->animation, qdStringFromText(name));
    if (clip < 0)
        return;
    if (toEnd) {
        p->FinishClip(clip);
        return;
    }
    p->SetClip(clip);
    p->Play();
}

// No player counts as stopped, so without an animation the fades in Update still advance instead
// of waiting forever.
bool cBookImageHolder::AnimStopped() const
{
    cGUIAnimClipPlayer* p = anim.GetClipPlayer();
    return !p || !p->IsPlaying();
}

// Starts the change to another picture: the new one loads into next while the old one fades out,
// and Update does the swap. The name is cut to kMaxName before it is compared, so a long name
// still matches itself on the next call.
void cBookImageHolder::SetPicture(PureString name)
{
    std::string n(name.data ? name.data : "", static_cast<size_t>(name.length > 0 ? name.length : 0));
    if (n.size() > static_cast<size_t>(kMaxName))
        n.resize(static_cast<size_t>(kMaxName));
    // Pages of one chapter share a picture name, so turning between them causes no fade and no
    // load.
    if (n == shown)
        return;
    shown = n;
    next.Release();
    next.Load(view(shown), true);
    // If a fade-out is already running, only the picture to come is replaced; the clip does not
    // start again.
    if (fadeState != 1) {
        PlayClip("out", false);
        fadeState = 1;
    }
}

// Begins with the picture faded out: the "out" clip is put at its end, so the next Update can go
// straight on to waiting for a picture.
void cBookImageHolder::Activate()
{
    flags |= Active;
    if (auto* p = panel.GetNode<cGUIQDPlaneNode>(); p && panel.node->kind == cGUIQDMovieNode::kPlaneKind)
        p->ResetTexture(true);
    PlayClip("out", true);
    viewPanel.Hide();
    fadeState = 1;
}

// Steps the fade: 1 waits for "out" to end, 2 waits for the next picture to load, 3 waits for "in"
// to end, 0 is at rest. A call makes at most one step.
void cBookImageHolder::Update(float)
{
    auto* plane = panel.node && panel.node->kind == cGUIQDMovieNode::kPlaneKind ? panel.GetNode<cGUIQDPlaneNode>()
                                                                                  : nullptr;
    switch (fadeState) {
    case 1:
        if (!AnimStopped())
            return;
        // The plane lets go of the texture before its handle is released, since SetTexture was
        // given the address of current.
        if (plane)
            plane->ResetTexture(true);
        current.Release();
        fadeState = 2;
        return;
    case 2:
        if (shown.empty() || !next.IsReady())
            return;
        // The loaded picture is the cache's now: the shown handle takes it.
        current.Load(view(shown), true);
        current.Acquire();
        if (plane)
            plane->SetTexture(&current);
        // next is released only after current has acquired the picture, so the picture is held by
        // a handle throughout the swap.
        next.Release();
        PlayClip("in", false);
        fadeState = 3;
        return;
    case 3:
        if (AnimStopped())
            fadeState = 0;
        return;
    default: return;
    }
}

void cBookImageHolder::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active);
    if (panel.node && panel.node->kind == cGUIQDMovieNode::kPlaneKind)
        panel.GetNode<cGUIQDPlaneNode>()->ResetTexture(true);
    current.Release();
    next.Release();
    // Forgetting the name matters: otherwise SetPicture with the same name on the next visit would
    // return early and nothing would be loaded.
    shown.clear();
    fadeState = 0;
}

// ---- The screen.

cClassRTIBase* cBookScreen::GetStaticClassRTI() { return &g_bookRti; }
cClassRTIBase* cBookScreen::GetClassRTI() const { return &g_bookRti; }

cBookScreen::cBookScreen() = default;

cBookScreen::~cBookScreen()
{
    // Each slide was attached to the address of its slot's page node, so it is detached before
    // that node is unbound.
    for (PageSlot& s : slots) {
        s.slide.Detach();
        s.pageNode.Unbind();
        s.textNode.Unbind();
    }
    paneNode.Unbind();
    areaNode.Unbind();
    clipAreaNode.Unbind();
    indicatorAnimNode.Unbind();
}

Qd::s16 cBookScreen::DefaultTextLayout()
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h && h->IsMirrored() ? 5 : 4;
}

// Fills the book by probing the text list. For the prefix HTP_GENERAL, chapter 1 needs
// HTP_GENERAL_01_HEAD, its pages are HTP_GENERAL_01_1, _2 and so on, and its picture is
// htp_general_01.qdt. The first missing heading ends the book and the first missing page ends its
// chapter, so texts after a gap in the numbers are not found.
void cBookScreen::BuildBook(PureString title, PureString prefix, cBook& book, PureString imageFolder,
                            const Qd::TextList& texts, Qd::s16 textLayout)
{
    book.pages.clear();
    book.imageFolder.Set(imageFolder);
    book.title.Set(title);
    book.textLayout = textLayout;
    book.built = 1;
    const std::string p(prefix.data ? prefix.data : "", static_cast<size_t>(prefix.length > 0 ? prefix.length : 0));
    char key[160];
    for (Qd::s32 c = 1; c <= cBook::kMaxChapters; ++c) {
        std::snprintf(key, sizeof key, "%s_%02d_HEAD", p.c_str(), c);
        const std::string heading = key;
        if (heading.size() > 64) {
            guiLog("menus: a book's heading key " + heading + " is longer than 64 bytes; the book ends before it");
            break;
        }
        if (!hasKey(texts, view(heading)))
            break;
        // Drops the five characters of "_HEAD", leaving the stem shared by page keys and picture.
        const std::string stem = heading.substr(0, heading.size() - 5);
        std::string picture = stem + ".qdt";
        for (char& ch : picture)
            if (ch >= 'A' && ch <= 'Z')
                ch = static_cast<char>(ch - 'A' + 'a');
        for (Qd::s32 n = 1; n <= cBook::kMaxPagesPerChapter; ++n) {
            std::snprintf(key, sizeof key, "%s_%d", stem.c_str(), n);
            const std::string page = key;
            if (!hasKey(texts, view(page)))
                break;
            if (book.PageCount() >= cBook::kMaxPages) {
                guiLog("menus: a book holds at most 256 pages; " + page + " and later pages are left out");
                break;
            }
            cBookPage rec;
            rec.headingKey.Set(view(heading));
            rec.pageKey.Set(view(page));
            rec.pictureName.Set(view(picture));
            book.pages.push_back(rec);
        }
    }
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // In a mirrored layout the first page to read is the last in the list. OnActivated and
    // HandleKeyboardKey depend on this order.
    if (h && h->IsMirrored())
        std::reverse(book.pages.begin(), book.pages.end());
}

// Prepares the screen's content. The screen keeps a pointer to the list, so the list must outlive
// its use there. Start clears formatWithVersion, so a call made before Start loses the version
// setting.
void cBookScreen::Open(Qd::s16 textLayout, const Qd::TextList& list, cBookScreen& screen, PureString imageFolder,
                       PureString prefix, PureString title, bool withVersion)
{
    BuildBook(title, prefix, screen.book, imageFolder, list, textLayout);
    screen.texts = &list;
    screen.SetTitleKey(title);
    screen.formatWithVersion = withVersion ? 1 : 0;
}

const Qd::TextList* cBookScreen::TextSource() const { return texts ? texts : Qd::guiTextList; }

const Qd::Ucs2& cBookScreen::Text(PureString key) const
{
    // Static because a reference is returned: it must still exist after the call when there is no
    // text list.
    static const Qd::Ucs2 empty;
    const Qd::TextList* t = TextSource();
    return t ? t->GetText(key) : empty;
}

// A page out of range gives an empty text, which lets AcquireSlot run for page 0 of an empty book.
Qd::Ucs2 cBookScreen::PageText(Qd::s32 page) const
{
    if (page < 0 || page >= book.PageCount())
        return Qd::Ucs2();
    const Qd::Ucs2& text = Text(book.pages[static_cast<size_t>(page)].pageKey.View());
    if (!formatWithVersion)
        return text;
    const Qd::Ucs2 version = ucs2Of(menuVersionText());
    return formatOne(text.view(), version.view());
}

void cBookScreen::Load(Qd::TextureLoadEvents* loadEvents)
{
    cMETROPanelScreen::Load(loadEvents);
    cGUIQDMovie* m = CurrentMovie();
    header = new cDynamicTextComponent(group, m, qdStringFromText("Root.Panel.BookPanel.Header"), kHeader);
    pane = new cBookPaneDialSwitch(group, m, qdStringFromText("Root.Panel.BookPanel"), kPane);
    pane->screen = this;
    // The pane must not start with the group: OnActivated first decides its start item, and does
    // not activate it at all for fewer than two pages.
    pane->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
    indicator = new cIndicatorHandlerComponent(group, m, qdStringFromText("Root.Panel.BookPanel.Indicator"), kIndicator);
    image = new cBookImageHolder(group, m, qdStringFromText("Root.Panel.BookPanel.Window"), kImage);
    scrollBar = new cMETROScrollBarComponent(group, m, qdStringFromText("Root.Panel.BookPanel.ScrollBar"), kScrollBar);
    const cScrollableTextComponent::sScrollSettings settings{4, 7, 2.0f, 1};
    for (Qd::s32 i = 0; i < kSlots; ++i) {
        const std::string pagePath = "Root.Panel.BookPanel.Page" + std::to_string(i + 1);
        slots[i].text = new cScrollableTextComponent(group, m, view(pagePath + ".Text"), settings, kFirstText + i);
        // A page's text is active only while its slot is in use; AcquireSlot and ReleaseSlot
        // switch it.
        slots[i].text->flags &= ~static_cast<Qd::u32>(GUI::cGUIComponent::ActivateWithGroup);
    }
}

void cBookScreen::BindNodes()
{
    cMETROPanelScreen::BindNodes();
    cGUIQDMovie* m = CurrentMovie();
    paneNode.BindPath(m, qdStringFromText("Root.Panel.BookPanel"));
    areaNode.BindPath(m, qdStringFromText("Root.Panel.BookPanel.Area"));
    clipAreaNode.BindPath(m, qdStringFromText("Root.Panel.BookPanel.ClipArea"));
    indicatorAnimNode.BindPath(m, qdStringFromText("Root.Panel.BookPanel.IndicatorAnim"));
    for (Qd::s32 i = 0; i < kSlots; ++i) {
        const std::string pagePath = "Root.Panel.BookPanel.Page" + std::to_string(i + 1);
        slots[i].pageNode.BindPath(m, view(pagePath));
        slots[i].textNode.BindPath(m, view(pagePath + ".Text.Text"));
    }
}

// Takes the slide's two ends from the model's dummies, relative to dummy_list. Without rotation or
// scale, a centre at x = 10 and a right dummy at x = 18 give a start 8 to the right. If one of the
// three is missing, both ends are the identity and pages do not slide.
void cBookScreen::ComputeSlidePositions()
{
    Qd::Fp::Model* model = paneNode.GetModel();
    const Qd::Matrix_float* c = worldOf(model, "dummy_list");
    const Qd::Matrix_float* r = worldOf(model, "dummy_list_right");
    const Qd::Matrix_float* l = worldOf(model, "dummy_list_left");
    Qd::Matrix_float right = Qd::Matrix_float::identity(), left = Qd::Matrix_float::identity();
    if (c && r && l) {
        Qd::Matrix_float inverse;
        c->invert(inverse);
        qdMatrixMultiply(right, inverse, *r);
        qdMatrixMultiply(left, inverse, *l);
    } else {
        guiLog("menus: the book's pane misses dummy_list, dummy_list_right or dummy_list_left; pages stay in place");
    }
    for (PageSlot& s : slots) {
        s.slide.start = right;
        s.slide.end = left;
    }
}

void cBookScreen::Start()
{
    cMETROPanelScreen::Start();
    moving = 0;
    for (PageSlot& s : slots) {
        if (s.text)
            s.text->SetAreaNodes(areaNode, clipAreaNode);
        // A slot whose page node was not found gets no slide; PlaceSlot then leaves it alone.
        s.slide.Attach(s.pageNode.node ? &s.pageNode : nullptr);
    }
    formatWithVersion = 0;
    ComputeSlidePositions();
}

// The slides are attached again and their ends recomputed, so that both match the page nodes and
// the pane's model after the change.
void cBookScreen::OnOrientationChanged(Qd::s32 orientation)
{
    cMETROPanelScreen::OnOrientationChanged(orientation);
    for (PageSlot& s : slots)
        s.slide.Attach(s.pageNode.node ? &s.pageNode : nullptr);
    ComputeSlidePositions();
}

void cBookScreen::OnEnter(Qd::s32 parameter)
{
    cMETROPanelScreen::OnEnter(parameter);
    // With this parameter the screen opens the how-to-play book itself and sets the way back:
    // options first, then the pause or collection screen. With other parameters it shows whatever
    // book Open has put there.
    if (enterParameter == 128) {
        auto* layer = dynamic_cast<cTEVScreenLayer*>(collection);
        menuInsertBelowCurrent(collection, qdStringFromText(layer && layer->PauseMenu ? "PauseScreen" : "CollectionScreen"));
        menuInsertBelowCurrent(collection, qdStringFromText("OptionsScreen"));
        GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
        if (Qd::guiTextList)
            Open(DefaultTextLayout(), *Qd::guiTextList, *this, h ? h->GetResourceFolder() : PureString(),
                 qdStringFromText("HTP_GENERAL"), qdStringFromText("HOWTOPLAY"), true);
    }
    // The count goes into one byte: a full book of 256 pages is given as 255, where a plain cast
    // would give 0.
    if (indicator)
        indicator->SetPageCount(static_cast<Qd::u8>(std::min(book.PageCount(), 255)));
}

Qd::s32 cBookScreen::SlotOfPage(Qd::s32 page) const
{
    for (Qd::s32 i = 0; i < kSlots; ++i)
        if (slots[i].inUse && slots[i].page == page)
            return i;
    return -1;
}

// Lends a free slot to a page: text activated and filled, node shown. Returns its index, or -1
// when all are taken. The slot is not positioned here; the caller does that with PlaceSlot.
Qd::s32 cBookScreen::AcquireSlot(Qd::s32 page)
{
    for (Qd::s32 i = 0; i < kSlots; ++i) {
        PageSlot& s = slots[i];
        if (s.inUse)
            continue;
        s.inUse = 1;
        s.page = page;
        if (s.text) {
            if (!(s.text->flags & GUI::cGUIComponent::Active))
                s.text->Activate();
            const Qd::Ucs2 text = PageText(page);
            s.text->SetText(book.textLayout, text.view());
        }
        s.pageNode.Show();
        s.pageNode.ShowChildren();
        return i;
    }
    // The pane never shows more than three pages at once; a fourth is drawn
    // when a slot comes free.
    return -1;
}

// Takes a slot back, emptied and hidden. An index out of range or a slot already free is ignored,
// so the pane and the screen may both ask for the same release.
void cBookScreen::ReleaseSlot(Qd::s32 i)
{
    if (i < 0 || i >= kSlots || !slots[i].inUse)
        return;
    PageSlot& s = slots[i];
    if (s.text) {
        s.text->SetText(book.textLayout, Qd::PureUcs2());
        s.text->Deactivate();
    }
    s.slide.Stop();
    s.pageNode.Hide();
    s.inUse = 0;
    s.page = -1;
}

// Accepts -1, so results of AcquireSlot and SlotOfPage can be passed on unchecked. The clamp parks
// a page more than one window length away at the end of its slide.
void cBookScreen::PlaceSlot(Qd::s32 i, float fraction)
{
    if (i < 0 || i >= kSlots || !slots[i].slide.node)
        return;
    slots[i].slide.SetPosition(std::min(1.0f, std::max(0.0f, fraction)));
}

// The sign of the speed picks the sound; zero takes the turn-back sound.
void cBookScreen::PlaySample(float velocity) { menuPlaySound(velocity < 0 ? kPageTurnSound : kPageTurnBackSound); }

// Gives the scroll bar and the navigation focus to the page's text. When the page has no slot the
// bar loses its target, but the focus stays where it was.
void cBookScreen::FocusPageText(Qd::s32 page)
{
    const Qd::s32 s = SlotOfPage(page);
    cScrollableTextComponent* t = s >= 0 ? slots[s].text : nullptr;
    if (scrollBar)
        scrollBar->SetTarget(t ? t->ScrollTarget() : nullptr);
    if (t)
        navigation.SetFocus(&t->navigation);
}

// Makes a page the current one and returns whether it changed. The pane calls it every time it
// places the centred item, so the early return keeps heading and picture from being set again.
bool cBookScreen::ShowPage(Qd::s32 page)
{
    if (page == book.currentPage)
        return false;
    book.currentPage = page;
    ++pagesShown;
    if (page >= 0 && page < book.PageCount()) {
        const cBookPage& p = book.pages[static_cast<size_t>(page)];
        if (header) {
            const Qd::Ucs2& heading = Text(p.headingKey.View());
            header->SetText(heading.view());
        }
        if (image)
            image->SetPicture(view(std::string(book.imageFolder.View().data, static_cast<size_t>(book.imageFolder.length)) +
                                   std::string(p.pictureName.text, static_cast<size_t>(p.pictureName.length))));
    }
    // While the pane moves the indicator follows its position in UpdateActive instead. The cap
    // keeps the value within a signed byte: page 200 is given as 127, where a cast would turn it
    // negative.
    if (!moving && indicator)
        indicator->SetCurrentPage(static_cast<Qd::s8>(std::min(page, 127)));
    return true;
}

void cBookScreen::OnActivated()
{
    cMETROPanelScreen::OnActivated();
    // The panel screen shows only what its components show: the book shows
    // its card and its pane itself.
    if (cGUIQDMovieNode* face = panelNode.node ? panelNode.FindChild(qdStringFromText("Face")) : nullptr)
        face->SetVisible(true);
    paneNode.Show();
    if (cGUIQDMovieNode* w = paneNode.node ? paneNode.FindChild(qdStringFromText("Window")) : nullptr)
        w->SetVisible(true);
    ComputeSlidePositions();
    if (cMETROScreenLayerHandler* h = LayerHandler()) {
        if (book.title.Empty())
            h->ClearTitle();
        else
            h->SetTitle(Text(book.title.View()));
    }
    for (PageSlot& s : slots) {
        s.pageNode.Hide();
        if (s.text)
            s.text->Update(0.0f);
    }
    const Qd::s32 n = book.PageCount();
    // A single page, or an empty book, is shown without the pane. currentPage is set to -1 first
    // because ShowPage(0) would do nothing if 0 were still stored from an earlier book.
    if (n < 2) {
        book.currentPage = -1;
        const Qd::s32 s = AcquireSlot(0);
        ShowPage(0);
        PlaceSlot(s, 0.5f);
        FocusPageText(0);
    } else if (pane) {
        // Returning with the resume parameter keeps the page the player left. Otherwise reading
        // starts at the first page: the last index when mirrored, or -1, which MeasureItems turns
        // into 0.
        if (enterParameter != kResumeParameter) {
            GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
            book.currentPage = h && h->IsMirrored() ? n - 1 : -1;
        }
        pane->currentItem = book.currentPage;
        // The start item has been handed to the pane; -1 here makes ShowPage treat the first
        // centred page as a change and fill in heading and picture.
        book.currentPage = -1;
        if (!(pane->flags & GUI::cGUIComponent::Active))
            pane->Activate();
        FocusPageText(book.currentPage);
    }
    if (header)
        header->LayoutText();
    if (indicator && book.currentPage >= 0)
        indicator->SetCurrentPage(static_cast<Qd::s8>(std::min(book.currentPage, 127)));
}

void cBookScreen::OnPaneGrabbed()
{
    moving = 1;
    if (scrollBar)
        scrollBar->SetTarget(nullptr);
}

// Ends a motion: page slots other than the current page's are freed, that page is put exactly at
// the middle, and its text gets the scroll bar and focus back.
void cBookScreen::OnPaneStopped()
{
    moving = 0;
    for (Qd::s32 i = 0; i < kSlots; ++i)
        if (slots[i].inUse && slots[i].page != book.currentPage)
            ReleaseSlot(i);
    // The pane's slot list keeps only the current page's visual.
    if (pane)
        for (auto& sl : pane->slots) {
            // A visual whose slot was just freed must be cleared as well: the slot may next be
            // lent to another page, and the old visual would then move or release that page.
            const Qd::s32 s = static_cast<Qd::s32>(reinterpret_cast<intptr_t>(sl.visual)) - 1;
            if (s >= 0 && !slots[s].inUse)
                sl.visual = nullptr;
        }
    PlaceSlot(SlotOfPage(book.currentPage), 0.5f);
    FocusPageText(book.currentPage);
    if (indicator && pane)
        indicator->SetScrollPosition(pane->position, pane->totalLength);
}

void cBookScreen::UpdateActive(float dt)
{
    cMETROPanelScreen::UpdateActive(dt);
    if (moving && indicator && pane)
        indicator->SetScrollPosition(pane->position, pane->totalLength);
}

// Turns pages with the keys listed, by place on the strip and not by reading order, so mirroring
// needs no special case here.
bool cBookScreen::HandleKey(const GUI::sGUIKeyEvent& event)
{
    const bool repeated = event.kind != GUI::sGUIKeyEvent::Press;
    Qd::s32 direction = 0;
    switch (event.key) {
    case 5:
    case 15:
    case 29: direction = 1; break;
    case 6:
    case 14:
    case 28: direction = -1; break;
    default: return cMETROPanelScreen::HandleKey(event);
    }
    // One press turns one page: repeats, and presses during a motion, are not handled.
    if (moving || repeated)
        return false;
    // With a single page the press still counts as handled, though nothing turns.
    if (book.PageCount() > 1 && pane)
        pane->Turn(direction);
    return true;
}

bool cBookScreen::HandleKeyboardKey(const GUI::sGUIKeyEvent& key)
{
    if (key.key != 8)
        return cMETROPanelScreen::HandleKeyboardKey(key);
    if (moving || key.kind != GUI::sGUIKeyEvent::Press)
        return false;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    // This key means the next page in reading order, which is one index lower in a mirrored book
    // because BuildBook reversed the list.
    if (book.PageCount() > 1 && pane)
        pane->Turn(h && h->IsMirrored() ? -1 : 1);
    return true;
}

void cBookScreen::OnStop()
{
    for (PageSlot& s : slots) {
        if (s.inUse)
            ReleaseSlot(static_cast<Qd::s32>(&s - slots));
        else
            s.pageNode.Show();
    }
    // The loop above has already freed the page slots, so the pane's list is simply dropped;
    // visuals left in it would name slots that are no longer the pane's.
    if (pane)
        pane->slots.clear();
    cMETROPanelScreen::OnStop();
}
