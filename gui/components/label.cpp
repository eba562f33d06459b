/*
 * Writes texts into the text nodes of a GUI movie for four kinds of label. A text arrives as an
 * id, looked up in the parameter holder, or as 16-bit units. The dynamic and simple labels pass it
 * to fitInto, which hands over a size and a lower limit for fitting; the blinking and mirrored
 * ones use plainInto, which hands over the text and alignment alone. The dynamic label stores its
 * text and lays it out on activation, on a call ending in Now, or when its fade has reached zero.
 * The others store nothing, so a text set while the node has no text object is lost.
 */
#include "gui/components/label.h"

#include "engine/scene/transformable.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "gui/framework/touch_handlers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <string>

namespace {

// The lower size limit given to SetTextFitted for both the dynamic and the simple label.
constexpr float kMinFitSize = 12.0f;

// The kind is tested first because the static cast checks nothing itself. Callers may pass null or
// a node of any kind.
cGUIQDTextNode* textNode(cGUIQDMovieNode* n)
{
    return n && n->kind == cGUIQDMovieNode::kTextKind ? static_cast<cGUIQDTextNode*>(n) : nullptr;
}

cRenderableTextObject* textObjectOf(cGUIQDMovieNode* n)
{
    cGUIQDTextNode* t = textNode(n);
    return t ? t->textObject : nullptr;
}

// Null only without a parameter holder. The pointer leads to the text GetText refers to, not to a
// copy made here, so it should be used at once.
const Qd::Ucs2* lookUp(Qd::PureString id)
{
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h ? &h->GetText(id) : nullptr;
}

// The text as the node shows it: upper-cased into capacity units when the
// node asks for it.
Qd::PureUcs2 shownText(cGUIQDTextNode* n, Qd::PureUcs2 text, std::vector<Qd::u16>& buffer, Qd::s32 capacity)
{
    if (!n->ToUpperCase)
        return text;
    // The result points into the caller's buffer, which therefore has to live until the text has
    // been handed over.
    buffer.assign(static_cast<size_t>(capacity), 0);
    const Qd::s32 count = guiToUpperUcs2(buffer.data(), capacity, text);
    return Qd::PureUcs2(buffer.data(), count);
}

void fitInto(cGUIQDMovieNode* node, Qd::PureUcs2 text, Qd::s32 capacity)
{
    cGUIQDTextNode* n = textNode(node);
    cRenderableTextObject* t = n ? n->textObject : nullptr;
    if (!t)
        return;
    std::vector<Qd::u16> buffer;
    const Qd::PureUcs2 shown = shownText(n, text, buffer, capacity);
    // A node without a positive FontSize falls back to the size its text object has at present.
    const float size = n->FontSize > 0 ? n->FontSize : t->fontSize;
    t->SetTextFitted(shown, n->VAlign, n->HAlign, size, kMinFitSize);
}

// Unlike fitInto, this looks at neither FontSize nor ToUpperCase; a caller that wants capitals
// must convert the text first.
void plainInto(cGUIQDMovieNode* node, Qd::PureUcs2 text)
{
    cGUIQDTextNode* n = textNode(node);
    if (n && n->textObject)
        n->textObject->SetText(text, n->VAlign, n->HAlign);
}

void setIndependent(cGUIQDMovieNode* n)
{
    if (n)
        n->flags |= cGUIQDMovieNode::kConfigHidden;
}

} // namespace

// ---- Dynamic text.

cDynamicTextComponent::cDynamicTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 id)
    : cBasicGUIComponent(group, movie, path, id)
{
}

cDynamicTextComponent::cDynamicTextComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                             cGUIQDMovieNode* node, Qd::s32 id)
    : cBasicGUIComponent(group, movie, node, id)
{
    flags |= Basic;
}

// A group node supplies the children "Text" and "Background"; any other node is taken as the text
// itself and has no plate. Both owners are unbound first, so a child that is absent leaves an
// empty owner and not one on an earlier node.
void cDynamicTextComponent::BindNodes()
{
    text.Unbind();
    background.Unbind();
    if (!owner.node)
        return;
    if (owner.node->kind == cGUIQDMovieNode::kGroupKind) {
        if (cGUIQDMovieNode* t = owner.FindChild(Qd::qdStringFromText("Text")))
            text.Bind(owner.movie.Get(), t);
        if (cGUIQDMovieNode* b = owner.FindChild(Qd::qdStringFromText("Background")))
            background.Bind(owner.movie.Get(), b);
    } else {
        text.Bind(owner.movie.Get(), owner.node);
    }
    // The label stays hidden from here until Activate shows it.
    owner.Hide();
    setIndependent(owner.node);
}

// A refused id leaves the stored one untouched. Length 0 is accepted and means that there is no
// id, which makes LayoutText use ownText.
bool cDynamicTextComponent::StoreId(Qd::PureString id)
{
    if (id.length > kMaxTextId || id.length < 0) {
        guiLog("a label's text id of " + std::to_string(id.length) + " bytes is over the 64 it holds; refused");
        return false;
    }
    textIdLength = id.length;
    if (id.length > 0)
        std::memcpy(textId, id.data, static_cast<size_t>(id.length));
    return true;
}

void cDynamicTextComponent::SetShortText(Qd::PureString id)
{
    ownText.clear();
    // Setting the same id again starts no new fade. The lengths are compared first, so memcmp
    // stays within both ids.
    if (id.length == textIdLength && (id.length == 0 || std::memcmp(id.data, textId, static_cast<size_t>(id.length)) == 0))
        return;
    if (!StoreId(id))
        return;
    // While active, the old text stays up until Update has faded it out and calls LayoutText. An
    // inactive label needs no fade, as Activate lays out whatever is stored.
    if (IsActive())
        fade = FadingOut;
}

void cDynamicTextComponent::SetShortTextNow(Qd::PureString id)
{
    // Tested before ownText is cleared, so a refused id leaves the label's present text as it is.
    if (!StoreId(id))
        return;
    ownText.clear();
    if (IsActive()) {
        // The new text is laid out at once, and a fade still running is cut short at full alpha.
        LayoutText();
        alpha = targetAlpha;
        fade = FadeIdle;
        WriteAlpha();
    }
}

void cDynamicTextComponent::SetText(Qd::PureUcs2 s)
{
    // An id would win over ownText in LayoutText, so it has to go when a direct text is set.
    textIdLength = 0;
    // A caller may set the same text at every update without restarting the fade.
    const bool same = static_cast<Qd::s32>(ownText.size()) == s.length &&
                      (s.length == 0 || std::equal(ownText.begin(), ownText.end(), s.data));
    if (same)
        return;
    // The text is copied, so the caller's buffer need not outlive the call. A negative length
    // counts as empty.
    ownText.assign(s.data, s.data + std::max(s.length, 0));
    if (IsActive())
        fade = FadingOut;
}

void cDynamicTextComponent::SetTextNow(Qd::PureUcs2 s)
{
    ownText.assign(s.data, s.data + std::max(s.length, 0));
    textIdLength = 0;
    if (IsActive()) {
        LayoutText();
        alpha = targetAlpha;
        fade = FadeIdle;
        WriteAlpha();
    }
}

void cDynamicTextComponent::WriteAlpha()
{
    if (cRenderableTextObject* t = textObjectOf(text.node))
        t->SetAlpha(alpha);
}

// Lays out the stored text, then sizes the plate from the measured result; the fit must come
// first, as the measurements depend on it.
void cDynamicTextComponent::LayoutText()
{
    cGUIQDTextNode* n = textNode(text.node);
    if (!n || !n->textObject)
        return;
    Qd::PureUcs2 source(ownText.data(), static_cast<Qd::s32>(ownText.size()));
    // The id takes precedence. If there is no holder to look it up, source stays at ownText.
    if (textIdLength > 0)
        if (const Qd::Ucs2* found = lookUp(Qd::PureString(textId, textIdLength)))
            source = found->view();
    fitInto(n, source, kUpperCapacity);
    if (!background.node)
        return;
    cRenderableTextObject* t = n->textObject;
    const cGUIMeasuredRect& m = t->Measured();
    // Without a line there is nothing to back, and the margins alone would still show as a small
    // plate.
    if (m.lineCount == 0) {
        background.Hide();
        return;
    }
    // A plate 0.3 wider on each side and 0.1 taller above and below than the
    // text, centred on it.
    const float cx = m.left + m.width / 2 - t->boxWidth / 2;
    // Lines run down from the box's top edge; the plate's frame is y up about the box centre.
    const float cy = t->boxHeight / 2 - (m.top + m.height / 2);
    background.Show();
    Qd::Fp::Transformable_MaxRectangle* plate = GUI::guiNodeRectangle(background.node);
    // The plate's width and length are divisors below, so both must be above zero.
    if (plate && n->rectangle && plate->width > 0 && plate->length > 0) {
        Qd::Matrix_float frame;
        // Scales the plate from its own size to the text's size plus margins: a text 2.4 wide on a
        // plate 4 wide gives (2.4 + 0.6) / 4 = 0.75.
        frame.m[0][0] = (m.width + 0.6f) / plate->width;
        frame.m[1][1] = (m.height + 0.2f) / plate->length;
        // Offsets from the centre of the text box: in a box 10 wide, a text 2 wide starting at 3
        // gives 3 + 1 - 5 = -1, one unit left of the centre.
        frame.m[3][0] = cx;
        frame.m[3][1] = cy;
        Qd::Matrix_float world;
        // The frame is in the text rectangle's own space, and this product carries it into the
        // world.
        world.multiply(frame, n->rectangle->getWorldMatrix());
        background.SetWorldTransform(world);
    }
}

void cDynamicTextComponent::Activate()
{
    flags |= Active;
    cGUIQDTextNode* n = textNode(text.node);
    // The node's own Alpha is the level a later fade-in climbs back to. Activation starts at that
    // level, without a fade.
    targetAlpha = alpha = n ? n->Alpha : 1.0f;
    owner.Show();
    LayoutText();
    if (cRenderableTextObject* t = textObjectOf(text.node); t && t->GetAlpha() != alpha)
        t->SetAlpha(alpha);
    fade = FadeIdle;
}

// Moves alpha by 0.1 per call whatever the time passed, so a full fade from 1 to 0 takes about ten
// updates.
void cDynamicTextComponent::Update(float)
{
    if (fade == FadingOut) {
        alpha -= 0.1f;
        if (alpha <= 0) {
            alpha = 0;
            // At zero an active label swaps its text unseen and fades back in; an inactive one has
            // finished the fade that Deactivate began.
            if (IsActive()) {
                fade = FadingIn;
                LayoutText();
            } else {
                fade = FadeIdle;
                flags &= ~Busy;
            }
        } else {
            flags |= Busy;
        }
        WriteAlpha();
    } else if (fade == FadingIn) {
        alpha += 0.1f;
        if (alpha >= targetAlpha) {
            alpha = targetAlpha;
            fade = FadeIdle;
        }
        WriteAlpha();
        flags |= Busy;
    }
}

// Only starts the fade: Update has to go on being called afterwards, since it lowers the alpha and
// clears Busy at zero.
void cDynamicTextComponent::Deactivate()
{
    flags &= ~Active;
    flags |= Busy;
    fade = FadingOut;
}

void cDynamicTextComponent::Stop()
{
    alpha = 0;
    flags &= ~(Active | Busy);
    // Written before Hide, because the test asks for a node that is still active.
    if (owner.movie && owner.movie->active && owner.node && owner.node->IsActive())
        WriteAlpha();
    owner.Hide();
    fade = FadeIdle;
}

// ---- Simple label.

cSimpleLabelComponent::cSimpleLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path,
                                             Qd::s32 id, bool independent)
    : cBasicGUIComponent(group, movie, path, id), independent(independent ? 1 : 0)
{
}

cSimpleLabelComponent::cSimpleLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                             cGUIQDMovieNode* node, Qd::s32 id, bool independent)
    : cBasicGUIComponent(group, movie, node, id), independent(independent ? 1 : 0)
{
    flags |= Basic;
}

// Leaves the node hidden, and this component's Activate does not show it.
void cSimpleLabelComponent::BindNodes()
{
    owner.Hide();
    if (independent)
        setIndependent(owner.node);
}

// Without a parameter holder the label keeps the text it has.
void cSimpleLabelComponent::SetTextId(Qd::PureString id)
{
    if (const Qd::Ucs2* s = lookUp(id))
        SetText(s->view());
}

void cSimpleLabelComponent::SetText(Qd::PureUcs2 s) { fitInto(owner.node, s, cGUIQDStaticTextNode::kUpperCapacity); }

// ---- Blinking label.

cBlinkingLabelComponent::cBlinkingLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 Qd::PureString path, Qd::s32 id, const sBlink& b)
    : cBasicGUIComponent(group, movie, path, id), low(b.low), high(b.high), speed(b.speed)
{
}

cBlinkingLabelComponent::cBlinkingLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 cGUIQDMovieNode* node, Qd::s32 id, const sBlink& b)
    : cBasicGUIComponent(group, movie, node, id), low(b.low), high(b.high), speed(b.speed)
{
    flags |= Basic;
}

void cBlinkingLabelComponent::WriteAlpha(float a)
{
    // SetAlpha is called only for a real change, as Update comes here every time.
    if (cRenderableTextObject* t = textObjectOf(owner.node); t && t->GetAlpha() != a)
        t->SetAlpha(a);
}

void cBlinkingLabelComponent::Activate()
{
    // A second call while active must not set the clock back, or the pulse would jump.
    if (IsActive())
        return;
    flags |= Active;
    clock = 0;
    // The level Update computes for clock 0, so the first update continues without a step.
    WriteAlpha(low);
    owner.Show();
}

void cBlinkingLabelComponent::Update(float dt)
{
    clock += dt;
    // The absolute sine swings between low and high and never below low. With 0.5, 1 and speed 2,
    // alpha is 0.5 at clock 0, reaches 1 at about 0.785 and is back at 0.5 at about 1.57.
    WriteAlpha(low + std::fabs(std::sin(clock * speed)) * (high - low));
}

void cBlinkingLabelComponent::Stop()
{
    flags &= ~Active;
    if (owner.movie && owner.movie->active)
        owner.Hide();
}

void cBlinkingLabelComponent::SetTextId(Qd::PureString id)
{
    if (const Qd::Ucs2* s = lookUp(id))
        SetText(s->view());
}

void cBlinkingLabelComponent::SetText(Qd::PureUcs2 s) { plainInto(owner.node, s); }

// ---- Mirrored label.

cMirroredLabelComponent::cMirroredLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 Qd::PureString path, Qd::s32 id)
    : cBasicGUIComponent(group, movie, path, id)
{
}

cMirroredLabelComponent::cMirroredLabelComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie,
                                                 cGUIQDMovieNode* node, Qd::s32 id)
    : cBasicGUIComponent(group, movie, node, id)
{
    flags |= Basic;
}

void cMirroredLabelComponent::BindNodes()
{
    // Each child is optional: an absent one leaves its owner empty, and the methods that use it
    // test for that.
    auto bind = [this](cGUIQDMovieNodeOwner& o, const char* name) {
        if (cGUIQDMovieNode* n = owner.FindChild(Qd::qdStringFromText(name)))
            o.Bind(owner.movie.Get(), n);
        else
            o.Unbind();
    };
    bind(text, "Text");
    bind(mirror, "TextMirror");
    bind(mirrorAlpha, "MirrorAlpha");
}

void cMirroredLabelComponent::Activate()
{
    flags |= Active;
    UpdateMirrorFade();
}

void cMirroredLabelComponent::SetTextId(Qd::PureString id)
{
    if (const Qd::Ucs2* s = lookUp(id))
        SetText(s->view());
}

void cMirroredLabelComponent::SetText(Qd::PureUcs2 s)
{
    // Both copies get the same text here, so the reflection cannot differ from the label.
    plainInto(text.node, s);
    plainInto(mirror.node, s);
}

void cMirroredLabelComponent::SetTextUpper(Qd::PureUcs2 s)
{
    // Text beyond 1024 units is cut off, and a negative length becomes 0.
    const Qd::s32 n = std::clamp(s.length, 0, kUpperCapacity);
    std::vector<Qd::u16> upper(static_cast<size_t>(n));
    // Each 16-bit unit is converted on its own by the rules of the current C locale, so the length
    // does not change.
    for (Qd::s32 i = 0; i < n; ++i)
        upper[static_cast<size_t>(i)] = static_cast<Qd::u16>(std::towupper(static_cast<wint_t>(s.data[i])));
    SetText(Qd::PureUcs2(upper.data(), n));
}

void cMirroredLabelComponent::SetColor(float r, float g, float b)
{
    for (cGUIQDMovieNode* n : {text.node, mirror.node})
        if (cRenderableTextObject* t = textObjectOf(n))
            t->SetColor(r, g, b);
}

void cMirroredLabelComponent::UpdateMirrorFade()
{
    // The fade needs a text node as the mirror and a clip area as its source; with anything else
    // the mirror is left as it is.
    if (mirror.node && textNode(mirror.node) && mirrorAlpha.node && mirrorAlpha.node->kind == cGUIQDMovieNode::kClipAreaKind)
        mirror.ApplyClipAreaFrom(mirrorAlpha.node);
}
