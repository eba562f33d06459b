/*
 * Turns key presses, arrow button clicks and wheel turns into Step, which picks an index and
 * passes it to the virtual SetSelection. In the default chooser a visible change only starts a
 * fade there; Update later swaps the text once the old one has faded to nothing. The state field
 * orders the rest: Activate enters Waiting, and Update leads on through Appearing to Idle, or to
 * Leaving after Deactivate. Init binds the nodes and clears the selection, so it has to come
 * before any selection meant to last. The concrete choosers supply the drawing, and their
 * LayoutTexts measures the option text that ShowOption has set.
 */
#include "gui/components/chooser.h"

#include "engine/io/format.h"
#include "engine/scene/transformable.h"
#include "gui/components/nav_sounds.h"
#include "gui/framework/clip_player.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_layout.h"
#include "gui/framework/text_nodes.h"
#include "table/util/text_list.h"

#include <cmath>
#include <cstring>

namespace {

tAbstractClassRTI g_chooserBaseRti("cGUIChooserBase");
tAbstractClassRTI g_defaultChooserRti("cGUIDefaultChooser");
// The two concrete choosers also register functions to create and destroy them, which the abstract
// classes above cannot have. RegisterChooserRTI adds their parents and the auto-navigation
// interface.
tClassRTI g_chooserRti("cGUIChooser", &cGUIDefaultChooser::RegisterChooserRTI<cGUIChooser>, &rtiCreate<cGUIChooser>,
                       &rtiDestroy<cGUIChooser>);
tClassRTI g_metroChooserRti("cMETROChooser", &cGUIDefaultChooser::RegisterChooserRTI<cMETROChooser>,
                            &rtiCreate<cMETROChooser>, &rtiDestroy<cMETROChooser>);

constexpr float kMinFontSize = 12.0f;
// Largest distance from the touch ray to the caption rectangle, exclusive, that still counts as a
// hit.
constexpr float kHitDistance = 1.5f;
// Size in 16-bit units of the buffers that casedFor writes to; each caller declares its buffer
// with this constant.
constexpr Qd::s32 kUpperCapacity = 256;

// Accepts a child only if its own search by name returns the child itself, so a node of the same
// name deeper in the tree is not taken. Gives null when the owner is unbound or no child matches.
cGUIQDMovieNode* directChild(const cGUIQDMovieNodeOwner& owner, const char* name)
{
    if (!owner.node)
        return nullptr;
    const Qd::PureString n = Qd::qdStringFromText(name);
    for (cGUIQDMovieNode* c : owner.node->children)
        if (c && c->FindNode(n) == c)
            return c;
    return nullptr;
}

// Unbinds the target when the child is missing, so that after a rebind it cannot keep pointing at
// a node of the earlier movie.
void bindChild(cGUIQDMovieNodeOwner& target, const cGUIQDMovieNodeOwner& parent, const char* name)
{
    if (cGUIQDMovieNode* c = directChild(parent, name))
        target.Bind(parent.movie.Get(), c);
    else
        target.Unbind();
}

// A missing rectangle counts as zero width, so the layouts can calculate without a check of their
// own.
float rectangleWidth(const cGUIQDMovieNodeOwner& o)
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(o.node);
    return r ? r->width : 0.0f;
}
float rectangleHeight(const cGUIQDMovieNodeOwner& o)
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(o.node);
    // The rectangle's vertical extent is its length field.
    return r ? r->length : 0.0f;
}

// Places a text beside its rectangle element's centre: x (and y) offsets
// in the element's frame.
void placeText(const cGUIQDMovieNodeOwner& text, const cGUIQDMovieNodeOwner& frame, float x, float y)
{
    // The text object and the frame may belong to different nodes: the stacked and side-by-side
    // layouts place the option in the caption's frame.
    cRenderableTextObject* t = guiNodeTextObject(text);
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(frame.node);
    if (!t || !r)
        return;
    t->offsetX = x;
    t->offsetY = y;
    t->UpdateTransform(r->getWorldMatrix());
}

// Width of the text as last fitted, not of its box, so the text has to be set before this is
// asked.
float measuredWidth(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    return t ? t->Measured().width : 0.0f;
}
float measuredHeight(const cGUIQDMovieNodeOwner& o)
{
    cRenderableTextObject* t = guiNodeTextObject(o);
    return t ? t->Measured().height : 0.0f;
}

// Upper-cases into buffer when the node asks for it.
Qd::PureUcs2 casedFor(const cGUIQDMovieNodeOwner& o, Qd::PureUcs2 text, Qd::u16* buffer)
{
    cGUIQDTextNode* n = guiNodeTextNode(o);
    if (!n || !n->ToUpperCase)
        return text;
    return Qd::PureUcs2(buffer, guiToUpperUcs2(buffer, kUpperCapacity, text));
}

} // namespace

// ---- Text helpers.

cGUIQDTextNode* guiNodeTextNode(const cGUIQDMovieNodeOwner& owner) { return dynamic_cast<cGUIQDTextNode*>(owner.node); }
cRenderableTextObject* guiNodeTextObject(const cGUIQDMovieNodeOwner& owner)
{
    // The cast is unchecked: it relies on the text object of a bound node being a
    // cRenderableTextObject. A null stays null, which the callers test for.
    return static_cast<cRenderableTextObject*>(owner.GetTextObject());
}

const Qd::Ucs2& guiLookUpText(Qd::PureString id)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (h)
        return h->GetText(id);
    // Both are static because the function returns a reference, which has to stay valid after the
    // call. The length 17 counts the characters of the marker and must change with them.
    static const Qd::u16 text[] = {'N', 'O', 'T', '_', 'L', 'O', 'C', 'A', 'L', 'I', 'Z', 'E', 'D', '_', 'Y', 'E', 'T'};
    static const Qd::Ucs2 marker(Qd::PureUcs2(text, 17));
    return marker;
}

void guiSetTextFitted(const cGUIQDMovieNodeOwner& owner, Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal)
{
    cGUIQDTextNode* n = guiNodeTextNode(owner);
    cRenderableTextObject* t = guiNodeTextObject(owner);
    if (!n || !t)
        return;
    // A node without a positive font size keeps the size its text object already has as the upper
    // limit of the fitting.
    const float size = n->FontSize > 0.0f ? n->FontSize : t->fontSize;
    t->SetTextFitted(text, vertical < 0 ? n->VAlign : vertical, horizontal < 0 ? n->HAlign : horizontal, size,
                     kMinFontSize);
}

void guiSetTextColor(const cGUIQDMovieNodeOwner& owner, bool selected)
{
    cGUIQDTextNode* n = guiNodeTextNode(owner);
    cRenderableTextObject* t = guiNodeTextObject(owner);
    if (!n || !t)
        return;
    float rgb[3];
    if (selected)
        n->GetSelectionColorRGB(rgb);
    else
        n->GetColorRGB(rgb);
    t->SetColor(rgb[0], rgb[1], rgb[2]);
}

void guiSetTextAlpha(const cGUIQDMovieNodeOwner& owner, float alpha)
{
    if (cRenderableTextObject* t = guiNodeTextObject(owner))
        t->SetAlpha(alpha);
}

Qd::PureString guiTextNodeId(const cGUIQDMovieNodeOwner& owner)
{
    // Only static text nodes carry an id; any other node, or none, gives the empty id.
    if (auto* s = dynamic_cast<cGUIQDStaticTextNode*>(owner.node))
        return s->textId.getPureString();
    return Qd::PureString();
}

// ---- Text ids.

void sGUITextId::Set(Qd::PureString id)
{
    // A null or empty id stores length 0, and a 70-byte id keeps its first 64 bytes. No terminator
    // is written, so the text must be read together with its length.
    const Qd::s32 n = id.data && id.length > 0 ? (id.length < kCapacity ? id.length : kCapacity) : 0;
    if (n > 0)
        std::memcpy(text, id.data, static_cast<size_t>(n));
    length = n;
}

bool sGUITextId::Equals(Qd::PureString id) const
{
    // Lengths are compared first, so memcmp reads only bytes both sides have, and two empty ids
    // match without their pointers being touched.
    return id.length == length && (length == 0 || std::memcmp(text, id.data, static_cast<size_t>(length)) == 0);
}

// ---- cGUIChooserBase.

cClassRTIBase* cGUIChooserBase::GetStaticClassRTI() { return &g_chooserBaseRti; }
cClassRTIBase* cGUIChooserBase::GetClassRTI() const { return &g_chooserBaseRti; }

cGUIChooserBase::cGUIChooserBase() = default;

cGUIChooserBase::cGUIChooserBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                 const sGUIChooserSettings& s, Qd::s32 id)
    : cBasicNavComponent(group, movie, path, id), settings(s)
{
    // Within a constructor the virtual call reaches this class's own version, so an override of
    // CreateButtons in a derived class does not run here.
    CreateButtons();
}

cGUIChooserBase::cGUIChooserBase(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                 const sGUIChooserSettings& s, Qd::s32 id)
    : cBasicNavComponent(group, movie, node, id), settings(s)
{
    CreateButtons();
}

cGUIChooserBase::~cGUIChooserBase() = default;

// Makes both arrow buttons anew on the current nodes, or drops both when there is no "NextButton".
// Each button's id is the key it stands for, which is how cButtonTarget::Clicked tells them apart.
void cGUIChooserBase::CreateButtons()
{
    cGUIQDMovieNode* next = directChild(owner, "NextButton");
    if (!next) {
        previousButton.reset();
        nextButton.reset();
        return;
    }
    nextButton = std::make_unique<GUI::cGUIAnimatedTouchButton>(Movie(), next, settings.nextKey, true);
    // The target is a member declared before the two buttons, so it is destroyed after them and
    // their pointer to it holds for their whole life.
    nextButton->target = &buttonTarget;
    // A movie without "PrevButton" is no supported case: the previous
    // button then stays unbound and is never hit.
    previousButton = std::make_unique<GUI::cGUIAnimatedTouchButton>(Movie(), directChild(owner, "PrevButton"),
                                                                    settings.previousKey, true);
    previousButton->target = &buttonTarget;
}

void cGUIChooserBase::cButtonTarget::Clicked(Qd::s32 buttonId)
{
    // The ids are compared with the settings at the time of the click, so the keys must not change
    // after the buttons are made.
    if (buttonId == owner->settings.nextKey)
        owner->StepForward();
    else if (buttonId == owner->settings.previousKey)
        owner->StepBack();
}

bool cGUIChooserBase::HandleKey(const GUI::sGUIKeyEvent& event)
{
    const Qd::s32 k = event.key;
    const bool ours = k == settings.nextKey || k == settings.previousKey || k == settings.extraKey;
    // Repeats of a held key are reported as handled but do not step, so one press moves one option
    // and the repeats go no further.
    if (event.kind == GUI::sGUIKeyEvent::Held)
        return ours;
    if (k == settings.nextKey)
        StepForward();
    else if (k == settings.previousKey)
        StepBack();
    else if (k == settings.extraKey)
        StepByExtraKey();
    else
        return false;
    return true;
}

// Moves by delta, or to wherever the callback decides, and then brings the result into range. With
// five options, a step of +1 from 4 gives 5 and becomes 0, and -1 from 0 becomes 4. It is not a
// modulo: any overshoot lands on the first or last option, so -3 from 1 gives -2 and also becomes
// 4.
void cGUIChooserBase::Step(Qd::s32 delta)
{
    GUI::guiPlayComponentSound(GUI::kSoundChooserStep);
    // An empty list has nothing to step to.
    if (options.empty())
        return;
    // The callback replaces the plain addition altogether, but its answer still goes through the
    // wrapping below, so it may return an index outside the list.
    Qd::s32 next = settings.callback ? settings.callback(settings.callbackContext, current, delta, this) : current + delta;
    const Qd::s32 n = Count();
    if (next < 0)
        next = n - 1;
    else if (next >= n)
        next = 0;
    SetSelection(current, next);
}

// Both buttons see the event whichever one it is over, and the false result leaves it open to
// other handlers.
bool cGUIChooserBase::OnTouch(const GUI::sGUITouchEvent& event)
{
    if (nextButton)
        nextButton->OnTouch(event);
    if (previousButton)
        previousButton->OnTouch(event);
    return false;
}

void cGUIChooserBase::OnDrag(const GUI::sGUIDragEvent& event)
{
    if (nextButton)
        nextButton->OnDrag(event);
    if (previousButton)
        previousButton->OnDrag(event);
    // The wheel steps only while the mouse is captured by this chooser's touch node and nobody has
    // claimed the event. Claiming it before the step keeps one turn from moving a second component
    // that checks the flag.
    if (event.kind == GUI::sGUIDragEvent::Wheel && !(event.flags & GUI::sGUIDragEvent::Claimed) &&
        touch.capturedTouch == GUI::sGUITouchEvent::kMouseId) {
        event.flags |= GUI::sGUIDragEvent::Claimed;
        // The cast drops the fraction, so a turn of 2.7 steps by 2.
        Step(static_cast<Qd::s32>(event.dy));
    }
}

void cGUIChooserBase::CollectTouchHandlers(GUI::cGUITouchHandlerList& list)
{
    // The arrow buttons are reached through the chooser's own node.
    list.push_back(&touch);
}

// Adds an option by text id. The id itself is stored as the option's text, and textIndex records
// whether the text list knows it: if so, GetOptionText looks the id up when the option is shown;
// if not, or without a list, the id is shown as it stands.
sGUIChooserOption& cGUIChooserBase::AddOption(Qd::PureString textId, Qd::s32 value)
{
    sGUIChooserOption& o = NewOption();
    Qd::StaticArrayBase<Qd::u16> target(o.text, sGUIChooserOption::kTextCapacity);
    const Qd::u16 format[] = {'%', 'n'};
    Qd::qdFormatUcs2InPlace1(target, Qd::PureUcs2(format, 2), Qd::qdArg16(textId));
    o.length = target.count;
    o.textIndex = Qd::guiTextList ? Qd::guiTextList->FindIndex(textId, Qd::guiTextList->count() - 1) : -1;
    o.value = value;
    return o;
}

sGUIChooserOption& cGUIChooserBase::NewOption()
{
    // The options live in a vector, so a reference returned here or by the other adding methods is
    // good only until the next option is added.
    options.emplace_back();
    return options.back();
}

// Adds ready text, cut at 64 units. The textIndex keeps its default of -1, so GetOptionText shows
// the characters without a lookup.
sGUIChooserOption& cGUIChooserBase::NewOption(Qd::PureUcs2 text, Qd::s32 value)
{
    sGUIChooserOption& o = NewOption();
    const Qd::s32 n = text.length < sGUIChooserOption::kTextCapacity ? text.length : sGUIChooserOption::kTextCapacity;
    for (Qd::s32 i = 0; i < n; ++i)
        o.text[i] = text.data[i];
    // A negative length copies nothing in the loop above and is stored as 0.
    o.length = n < 0 ? 0 : n;
    o.value = value;
    return o;
}

// With duplicate values the first option wins.
Qd::s32 cGUIChooserBase::FindValue(Qd::s32 value) const
{
    for (Qd::s32 i = 0; i < Count(); ++i)
        if (options[i].value == value)
            return i;
    return -1;
}

Qd::s32 cGUIChooserBase::SelectValue(Qd::s32 value)
{
    if (options.empty())
        return 0;
    const Qd::s32 i = FindValue(value);
    // Through the virtual SetSelection, so an idle default chooser fades to the new option and
    // notifies its group just as after a key press.
    if (i >= 0)
        SetSelection(current, i);
    // The result says whether the value exists, not whether the selection changed: choosing the
    // current value again also gives 1.
    return i >= 0 ? 1 : 0;
}

void cGUIChooserBase::SelectIndex(Qd::s32 index)
{
    const Qd::s32 n = Count();
    // Same wrapping as in Step: with five options, -3 selects 4 and 7 selects 0.
    if (index < 0)
        index = n - 1;
    else if (index >= n)
        index = 0;
    SetSelection(current, index);
}

// Gives an empty text for an index outside the list, which covers the -1 of a chooser with nothing
// selected.
Qd::PureUcs2 cGUIChooserBase::GetOptionText(Qd::s32 index) const
{
    if (index < 0 || index >= Count())
        return Qd::PureUcs2();
    const sGUIChooserOption& o = options[index];
    if (o.textIndex == -1)
        return o.view();
    // The id was stored in 16-bit units but the lookup takes 8-bit text, so it is narrowed again.
    // A unit of 0x80 or above has no such form and becomes a question mark.
    char id[sGUIChooserOption::kTextCapacity];
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < o.length && n < sGUIChooserOption::kTextCapacity; ++i)
        id[n++] = o.text[i] < 0x80 ? static_cast<char>(o.text[i]) : '?';
    const Qd::Ucs2& t = guiLookUpText(Qd::PureString(id, n));
    return t.view();
}

// ---- cGUIDefaultChooser.

cClassRTIBase* cGUIDefaultChooser::GetStaticClassRTI() { return &g_defaultChooserRti; }
cClassRTIBase* cGUIDefaultChooser::GetClassRTI() const { return &g_defaultChooserRti; }

cGUIDefaultChooser::cGUIDefaultChooser() = default;

cGUIDefaultChooser::cGUIDefaultChooser(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                       const sGUIChooserSettings& s, Qd::s32 id, float delay)
    : cGUIChooserBase(group, movie, path, s, id), appearDelay(delay)
{
}

cGUIDefaultChooser::cGUIDefaultChooser(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node,
                                       const sGUIChooserSettings& s, Qd::s32 id, float delay)
    : cGUIChooserBase(group, movie, node, s, id), appearDelay(delay)
{
}

Qd::Fp::Transformable_MaxRectangle* cGUIDefaultChooser::AutoNavRectangle() const
{
    return GUI::guiNodeRectangle(name.node);
}

// Readies a clip to run once without looping; without start it waits for a later Play, as Update
// does for "in" and "out". A missing player, animation or clip gives false and leaves the player
// as it was.
bool cGUIDefaultChooser::SelectClip(const char* clip, bool start)
{
    cGUIAnimClipPlayer* p = Player();
    if (!p || !p->animation)
        return false;
    const Qd::s32 c = qdFindAnimationClip(*p->animation, Qd::qdStringFromText(clip));
    if (c < 0)
        return false;
    p->SetClip(c);
    p->SetLoop(false);
    if (start)
        p->Play();
    return true;
}

// Switches the chooser's own touch node and both arrow buttons together, so that they never
// differ. Update turns them on after the appearing clip, and Deactivate and Stop turn them off.
void cGUIDefaultChooser::EnableTouch(bool on)
{
    if (on) {
        touch.Enable();
        if (nextButton)
            nextButton->Enable();
        if (previousButton)
            previousButton->Enable();
    } else {
        touch.Disable();
        if (nextButton)
            nextButton->Disable();
        if (previousButton)
            previousButton->Disable();
    }
}

void cGUIDefaultChooser::Init()
{
    // Nothing is selected yet. Update picks option 0 when the chooser appears, unless a selection
    // has been made by then.
    current = -1;
    BindNodes();
}

void cGUIDefaultChooser::BindNodes()
{
    bindChild(name, owner, "Name");
    bindChild(anim, owner, "Anim");
    bindChild(btn, owner, "Btn");
    // A new movie: the arrow buttons are made again on its nodes.
    if (nextButton && nextButton->node.node != directChild(owner, "NextButton"))
        CreateButtons();
    bindChild(data, owner, "Data");
    if (owner.node) {
        // The chooser stays hidden from binding until Activate or Update shows it.
        owner.Hide();
        owner.node->flags |= cGUIQDMovieNode::kConfigHidden;
    }
}

// Prepares the "in" clip and leaves the start to Update, which shows the texts when the countdown
// runs out. A movie without that clip keeps a countdown of 0 and appears on the next Update.
void cGUIDefaultChooser::Activate()
{
    flags |= Active;
    SelectClip("in", false);
    countdown = 0.0f;
    cGUIAnimClipPlayer* p = Player();
    const bool hasIn = p && p->animation && qdFindAnimationClip(*p->animation, Qd::qdStringFromText("in")) >= 0;
    if (hasIn) {
        // A negative appearDelay, -1 by default, means no delayed entrance. The test at -0.5
        // separates it from 0, which still hides the chooser and plays the clip from the next
        // Update.
        if (appearDelay > -0.5f) {
            countdown = appearDelay;
            owner.Hide();
        } else {
            p->FinishClip(qdFindAnimationClip(*p->animation, Qd::qdStringFromText("in")));
            owner.Show();
        }
    }
    state = Waiting;
    btn.Hide();
}

void cGUIDefaultChooser::Update(float dt)
{
    cGUIAnimClipPlayer* p = Player();
    switch (state) {
    // Waiting serves both directions. The clip started at its end is the one Activate or
    // Deactivate selected, and the Active flag decides between Appearing and Leaving.
    case Waiting:
        countdown -= dt;
        if (countdown <= 0.0f) {
            owner.Show();
            UpdateNameText();
            btn.Hide();
            if (p && p->clip >= 0)
                p->Play();
            if (flags & Active) {
                state = Appearing;
                if (current == -1 && !options.empty())
                    current = 0;
                ShowOption();
                LayoutTexts();
                // Enable and Disable may have been called before the chooser appeared; the
                // Focusable flag holds the outcome, and the alpha is taken from it here.
                const float a = (flags & Focusable) ? 1.0f : kDimmedAlpha;
                SetOptionAlpha(a);
                guiSetTextColor(name, false);
                guiSetTextAlpha(name, a);
                optionAlpha = targetAlpha = a;
            } else {
                state = Leaving;
            }
        }
        break;
    case Appearing:
        if (!p || !p->IsPlaying()) {
            state = Idle;
            EnableTouch(true);
            // Focus gained while waiting or appearing only set the flag, because OnFocusGained
            // leaves the clip alone in those states. The highlight is made up for here.
            if (flags & Focused) {
                SelectClip("select", true);
                UpdateColors();
            }
        }
        break;
    case FadingOut:
        // The fade goes by calls to Update, not by dt: from full alpha it takes about ten calls
        // down and ten up again.
        optionAlpha -= kFadeStep;
        if (optionAlpha <= 0.0f) {
            optionAlpha = 0.0f;
            // The current index changed when the fade began, so this puts the new text in at the
            // moment nothing can be seen.
            ShowOption();
            state = FadingIn;
        }
        SetOptionAlpha(optionAlpha);
        break;
    case FadingIn:
        optionAlpha += kFadeStep;
        // The target can drop during the fade. If Disable sets it to 0.4 while the alpha is 0.7,
        // the next call reaches 0.8, is over the target and settles at 0.4.
        if (optionAlpha >= targetAlpha) {
            optionAlpha = targetAlpha;
            state = Idle;
        }
        SetOptionAlpha(optionAlpha);
        break;
    case Leaving:
        if (!p || !p->IsPlaying()) {
            // Busy stays set from Deactivate until the "out" clip has ended, and marks that the
            // chooser is still leaving.
            flags &= ~static_cast<Qd::u32>(Busy);
            state = Idle;
        }
        break;
    default: break;
    }
    if (nextButton)
        nextButton->Update(dt);
    if (previousButton)
        previousButton->Update(dt);
}

void cGUIDefaultChooser::Deactivate()
{
    // Focused is cleared before UpdateColors, which reads it, so the texts leave in their
    // unselected colour.
    flags &= ~static_cast<Qd::u32>(Active | Focused);
    flags |= Busy;
    UpdateColors();
    if (cGUIAnimClipPlayer* p = Player())
        p->Stop();
    SelectClip("out", false);
    cGUIAnimClipPlayer* p = Player();
    // With a delay the way out mirrors the way in: Waiting counts down again and Update plays the
    // "out" clip. Without one the clip jumps to its end, and Leaving finishes on a later Update.
    if (appearDelay > -0.5f) {
        countdown = appearDelay;
        state = Waiting;
    } else {
        if (p && p->animation) {
            const Qd::s32 out = qdFindAnimationClip(*p->animation, Qd::qdStringFromText("out"));
            if (out >= 0)
                p->FinishClip(out);
        }
        state = Leaving;
    }
    EnableTouch(false);
}

// Ends at once, with no clip and no Leaving state, and clears Busy here because Update will not
// get to do it.
void cGUIDefaultChooser::Stop()
{
    flags &= ~static_cast<Qd::u32>(Active | Busy | Focused);
    state = Idle;
    EnableTouch(false);
    owner.Hide();
}

void cGUIDefaultChooser::Disable()
{
    if (flags & Active) {
        // Only an idle chooser changes the option's alpha directly. During a fade the new target
        // is enough, as the fade in runs up to it.
        if (state == Idle) {
            SetOptionAlpha(kDimmedAlpha);
            optionAlpha = kDimmedAlpha;
        }
        targetAlpha = kDimmedAlpha;
        guiSetTextAlpha(name, kDimmedAlpha);
    }
    flags &= ~static_cast<Qd::u32>(Focusable);
}

void cGUIDefaultChooser::Enable()
{
    if (flags & Active) {
        if (state == Idle) {
            SetOptionAlpha(1.0f);
            optionAlpha = 1.0f;
        }
        targetAlpha = 1.0f;
        guiSetTextAlpha(name, 1.0f);
    }
    flags |= Focusable;
}

Qd::PureUcs2 cGUIDefaultChooser::GetNameText() const
{
    // An id given through SetCaption goes before the one the movie's text node carries.
    const Qd::PureString id = caption.Empty() ? guiTextNodeId(name) : caption.view();
    return guiLookUpText(id).view();
}

void cGUIDefaultChooser::UpdateNameText()
{
    Qd::u16 upper[kUpperCapacity];
    guiSetTextFitted(name, casedFor(name, GetNameText(), upper));
}

void cGUIDefaultChooser::UpdateColors() { guiSetTextColor(name, (flags & Focused) != 0); }

// Tries the tooltip id set from code, then the "Tooltip" member of the data node, then an empty
// text. The last fallback is static because a reference is returned.
const Qd::Ucs2& cGUIDefaultChooser::GetTooltipText()
{
    if (!tooltip.Empty())
        return guiLookUpText(tooltip.view());
    if (auto* d = data.GetNode<cGUIQDDataNode>())
        return guiLookUpText(d->MemberText(Qd::qdStringFromText("Tooltip")));
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    static const Qd::Ucs2 empty;
    return h ? h->GetEmptyText() : empty;
}

Qd::String cGUIDefaultChooser::GetDMDText()
{
    // A data node without "DMD" gives the empty text.
    if (auto* d = data.GetNode<cGUIQDDataNode>())
        return Qd::String(d->MemberText(Qd::qdStringFromText("DMD")));
    return Qd::String();
}

void cGUIDefaultChooser::OnFocusGained()
{
    if (flags & Focused)
        return;
    flags |= Focused;
    // Covers the four states from Idle to Leaving and so relies on the order of the State values.
    // Before that the clip player is still busy with the entrance.
    if (state >= Idle && state <= Leaving) {
        SelectClip("select", true);
        UpdateColors();
    }
    // The group hears of every gain of focus, also while the chooser is still appearing; the test
    // at the top keeps a repeated call from notifying twice.
    if (group)
        group->Notify(1, id);
}

void cGUIDefaultChooser::OnFocusLost()
{
    if (!(flags & Focused))
        return;
    flags &= ~static_cast<Qd::u32>(Focused);
    if (state >= Idle && state <= Leaving) {
        SelectClip("default", true);
        UpdateColors();
    }
}

void cGUIDefaultChooser::OnTouchBegin(Qd::s32 touchId)
{
    GUI::cGUINavigationController* c = navigation.controller;
    if (c) {
        // Tested before SetFocus, since afterwards the chooser may already be focused and the
        // sound would be missed.
        if (!(flags & Focused) && touchId == GUI::sGUITouchEvent::kMouseId)
            GUI::guiPlayComponentSound(GUI::kSoundNavigate);
        c->SetFocus(&navigation);
        // An active controller is left to report the focus itself. With an inactive one, or none,
        // the chooser takes the focus directly.
        if (c->active)
            return;
    }
    OnFocusGained();
}

bool cGUIDefaultChooser::HitTest(const GUI::sGUITouchEvent& event)
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(name.node);
    // Origin and direction are read only when the event says its ray has been filled in.
    if (!r || !(event.flags & GUI::sGUITouchEvent::RayFilled))
        return false;
    const Qd::Point3_float o{event.origin[0], event.origin[1], event.origin[2]};
    const Qd::Point3_float d{event.direction[0], event.direction[1], event.direction[2]};
    return r->rayDistance(o, d) < kHitDistance;
}

// Fades to the new option when the chooser is on screen and settled or already fading, and
// notifies the group. In any other state it just stores the index, without fade or notification,
// for the next ShowOption to use.
void cGUIDefaultChooser::SetSelection(Qd::s32 oldIndex, Qd::s32 newIndex)
{
    if ((flags & Active) && (state == Idle || state == FadingOut || state == FadingIn)) {
        if (newIndex == current)
            return;
        // Runs while current is still the old index, so the fade out begins with the old text;
        // Update puts in the new one at zero alpha.
        ShowOption();
        SetOptionAlpha(targetAlpha);
        state = FadingOut;
        current = newIndex;
        if (group)
            group->Notify(kGUIEventValueChanged, id);
        return;
    }
    current = newIndex;
}

// ---- cGUIChooser: caption and option side by side.

cClassRTIBase* cGUIChooser::GetStaticClassRTI() { return &g_chooserRti; }
cClassRTIBase* cGUIChooser::GetClassRTI() const { return &g_chooserRti; }

void cGUIChooser::BindNodes()
{
    cGUIDefaultChooser::BindNodes();
    bindChild(option, owner, "Option");
}

void cGUIChooser::UpdateColors()
{
    cGUIDefaultChooser::UpdateColors();
    guiSetTextColor(option, (flags & Focused) != 0);
}

// Gives the option a box of at most three quarters of the caption's width, so that a quarter
// remains for the caption. The text has to be set before LayoutTexts, which measures it.
void cGUIChooser::ShowOption()
{
    if (cRenderableTextObject* t = guiNodeTextObject(option))
        t->boxWidth = 0.75f * rectangleWidth(name);
    guiSetTextFitted(option, GetOptionText(current), kGuiAlignCentre, kGuiAlignLeft);
    LayoutTexts();
}

void cGUIChooser::SetOptionAlpha(float alpha) { guiSetTextAlpha(option, alpha); }

// Places caption and option as one block with a gap of 0.05. In a rectangle 10 wide, with a
// centred caption of 4 and an option of 3, the block is 7.05 wide and starts 1.475 from the left,
// at -3.525 from the centre; the option follows at 0.525. Mirrored, the option takes -3.525 and
// the caption -0.475.
void cGUIChooser::LayoutTexts()
{
    const float w = rectangleWidth(name);
    cRenderableTextObject* nameText = guiNodeTextObject(name);
    if (!nameText)
        return;
    Qd::u16 upper[kUpperCapacity];
    const Qd::PureUcs2 text = casedFor(name, GetNameText(), upper);
    // An option with a rectangle of its own (a column of values beside the
    // captions) keeps to it, aligned as its node says: every value, the
    // changed one too, stays in its column. The mirrored layout keeps the
    // two side by side, the option first.
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    Qd::Fp::Transformable_MaxRectangle* own = GUI::guiNodeRectangle(option.node);
    cRenderableTextObject* optionText = guiNodeTextObject(option);
    // An option node that shares the caption's rectangle does not count as having its own and
    // takes the joint layout below.
    if (own && optionText && own != GUI::guiNodeRectangle(name.node) && !(holder && holder->IsMirrored())) {
        nameText->boxWidth = w;
        guiSetTextFitted(name, text, kGuiAlignCentre, kGuiAlignLeft);
        optionText->boxWidth = own->width;
        guiSetTextFitted(option, GetOptionText(current), kGuiAlignCentre, -1);
        captionOffset = -w * 0.5f;
        optionOffset = -own->width * 0.5f;
        placeText(name, name, captionOffset, 0.0f);
        placeText(option, option, optionOffset, 0.0f);
        return;
    }
    nameText->boxWidth = w;
    guiSetTextFitted(name, text, kGuiAlignCentre, kGuiAlignLeft);
    float n = measuredWidth(name);
    const float o = measuredWidth(option);
    float sum = n + o + 0.05f;
    // When both do not fit, only the caption gives way: it is fitted again into what the option
    // leaves, and its new width is measured for the positions below.
    if (w < sum) {
        nameText->boxWidth = w - o - 0.1f;
        guiSetTextFitted(name, text, kGuiAlignCentre, kGuiAlignLeft);
        n = measuredWidth(name);
        sum = n + o + 0.05f;
    }
    cGUIQDTextNode* node = guiNodeTextNode(name);
    float offset = 0.0f;
    // Both texts are fitted left-aligned, so the caption node's own alignment is applied here by
    // moving the whole block.
    if (node && node->HAlign == kGuiAlignCentre)
        offset = (w - sum) * 0.5f;
    else if (node && node->HAlign == kGuiAlignRight)
        offset = w - sum;
    const float x = offset - w * 0.5f;
    float captionX = x, optionX = x + n + 0.05f;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    if (h && h->IsMirrored()) {
        optionX = x;
        captionX = x + o + 0.05f;
    }
    captionOffset = captionX;
    optionOffset = optionX;
    placeText(name, name, captionX, 0.0f);
    placeText(option, name, optionX, 0.0f);
}

// ---- cMETROChooser: caption above the option.

cClassRTIBase* cMETROChooser::GetStaticClassRTI() { return &g_metroChooserRti; }
cClassRTIBase* cMETROChooser::GetClassRTI() const { return &g_metroChooserRti; }

void cMETROChooser::BindNodes()
{
    cGUIDefaultChooser::BindNodes();
    bindChild(option, owner, "Option");
}

// Limits the option to about two thirds of the height and takes its stored characters directly,
// without the lookup in GetOptionText. An index outside the list shows an empty text.
void cMETROChooser::ShowOption()
{
    if (cRenderableTextObject* t = guiNodeTextObject(option))
        t->boxHeight = 0.66f * rectangleHeight(name);
    const Qd::PureUcs2 own = current >= 0 && current < Count() ? options[current].view() : Qd::PureUcs2();
    guiSetTextFitted(option, own, kGuiAlignTop, kGuiAlignLeft);
    LayoutTexts();
}

void cMETROChooser::SetOptionAlpha(float alpha) { guiSetTextAlpha(option, alpha); }

void cMETROChooser::LayoutTexts()
{
    const float h = rectangleHeight(name);
    cRenderableTextObject* nameText = guiNodeTextObject(name);
    if (!nameText)
        return;
    Qd::u16 upper[kUpperCapacity];
    const Qd::PureUcs2 text = casedFor(name, guiLookUpText(guiTextNodeId(name)).view(), upper);
    nameText->boxHeight = h;
    guiSetTextFitted(name, text, kGuiAlignTop, kGuiAlignLeft);
    const float n = measuredHeight(name);
    const float o = measuredHeight(option);
    // As in the side-by-side layout the caption yields: with a height of 4, a caption of 2.5 and
    // an option of 1.6 need 4.15, so the caption is fitted again into 2.3.
    if (h < n + o + 0.05f) {
        nameText->boxHeight = h - o - 0.1f;
        guiSetTextFitted(name, text, kGuiAlignTop, kGuiAlignLeft);
    }
    // Measured again because the caption may just have shrunk. With a height of 4 and a caption of
    // 1.5 the option goes to 2 - 1.5 - 0.05 = 0.45 from the centre, just under the caption.
    optionOffset = h * 0.5f - measuredHeight(name) - 0.05f;
    placeText(option, name, 0.0f, optionOffset);
}
