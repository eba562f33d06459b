/*
 * Turns UTF-16 text into one textured quad per visible glyph and draws it through a dynamic
 * renderable that a pooled object keeps from one use to the next. Bind or BindRelative comes
 * first, as it prepares the material, buffers and transform and drops the previous text; one of
 * the SetText calls then follows. Those calls break and align the text in a layout shared by all
 * text objects, build the mesh from it, measure it and remember the input. Because the next text
 * overwrites the shared layout, nothing may rely on it after the call returns. On a device loss
 * the buffers go, and on restore the remembered text is laid out again through the same calls.
 * Clear readies the object for its next user.
 */
#include "gui/framework/text_object.h"

#include "engine/material/effect_material.h"
#include "engine/render/render_device.h"
#include "engine/render/texture.h"
#include "engine/scene/material_registry.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/scene/model/render_list.h"
#include "gui/framework/font_qd.h"
#include "gui/framework/gui.h"
#include "gui/framework/render_pass.h"
#include "gui/framework/gui_log.h"
#include "gui/framework/text_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

using Qd::PureUcs2;
using Qd::s32;
using Qd::u16;
using Qd::u32;

namespace {

constexpr u32 kFloat3 = 0xA8804A;
constexpr u32 kFloat2 = 0xB08049;
constexpr s32 kUsagePosition = 1;
constexpr s32 kUsageTexCoord = 6;
constexpr u32 kVisibleFlag = 0x10000;

// Null while the GUI has no parameter holder; PrepareMaterial then goes on without device buffers.
Qd::RenderDevice* holderDisplay()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    return holder ? holder->GetDisplay() : nullptr;
}

s32 findParameter(const Qd::EffectMaterial& m, const char* name)
{
    return m.findParameter(Qd::PureString(name, static_cast<s32>(std::strlen(name))));
}

// Copies the floats bit for bit into the parameter's value words, at most 16 of them. A negative
// index means that the effect lacks the parameter, so callers may pass a failed lookup straight
// on.
void writeFloats(Qd::EffectMaterial& m, s32 index, const float* v, s32 n)
{
    if (index < 0)
        return;
    Qd::EffectMaterial::Parameter& p = m.parameters[static_cast<size_t>(index)];
    for (s32 i = 0; i < n && i < 16; ++i)
        std::memcpy(&p.value[i], &v[i], 4);
    // Without this flag the new values would sit in the parameter with nothing to mark them as
    // changed.
    m.flags |= Qd::EffectMaterial::kFlagParametersChanged;
}

// A size of the fitting loops: whole numbers, within what the loops try.
s32 fitSize(float size)
{
    // NaN and infinity have no integer value, and casting them would be undefined, so they count
    // as size 0.
    if (!std::isfinite(size))
        return 0;
    // Truncation goes towards zero: 17.9 gives 17. The clamp keeps the cast in range and bounds
    // the number of steps a fitting loop can take.
    return static_cast<s32>(std::trunc(std::clamp(size, -cRenderableTextObject::kMaxFitSize,
                                                  cRenderableTextObject::kMaxFitSize)));
}

} // namespace

// The text movie node classes register themselves when their file is in
// the program; every program with text objects (the resource set makes
// them) links it through this table.
extern cClassRTIBase* (*const g_guiTextNodeClasses[5])();
cClassRTIBase* (*const g_guiTextNodeClasses[5])() = {
    &cGUIQDTextNode::GetStaticClassRTI, &cGUIQDStaticTextNode::GetStaticClassRTI,
    &cGUIQDDynamicTextNode::GetStaticClassRTI, &cGUIQDTextGroupNode::GetStaticClassRTI,
    &cGUIQDSubTextNode::GetStaticClassRTI};

cRenderableTextObject::cRenderableTextObject(s32 materialLibraryIndex, bool large)
    : materialLibraryIndex(materialLibraryIndex), large(large ? 1 : 0)
{
    // This object owns the renderable for its whole life; the setters only refill it. It starts
    // hidden and is shown once a text has been set.
    m_renderable = new Qd::SimpleDynamicRenderable();
    m_renderable->planar = 1;
    m_renderable->addVertexElement(kFloat3, kUsagePosition);
    m_renderable->addVertexElement(kFloat2, kUsageTexCoord);
    m_renderable->addStream();
    m_renderable->indexKind = 1;
    m_renderable->visible = 0;
    // A pooled object takes one text after another (a dial's items as it
    // turns): room for an inline text up front, so a longer one than the
    // last allocates nothing in a frame.
    rememberedText.reserve(static_cast<size_t>(kInlineText));
}

cRenderableTextObject::~cRenderableTextObject()
{
    if (list)
        list->Unlink(this);
    // The order matters from here: the texture is unbound while the material still exists, the
    // buffers go while the renderable exists, and the renderable lets go of the material before
    // the last line releases it.
    BindTexture(nullptr);
    ReleaseBuffers();
    if (m_renderable) {
        m_renderable->setMaterial(nullptr);
        // The creator's reference and the node's own.
        Qd::SimpleDynamicRenderable* r = m_renderable;
        m_renderable = nullptr;
        r->setRenderable(nullptr);
        r->release();
    }
    Qd::qdReleaseShared(m_material);
}

void cRenderableTextObject::CreateBuffers(Qd::RenderDevice& device)
{
    // m_device doubles as the mark that buffers exist, so a second call does nothing.
    if (m_device)
        return;
    // The buffers are made for the full capacity, not for the current text. A shorter or equal
    // text can then reuse them, and setBatch alone decides how much is drawn.
    m_renderable->vertexCount = vertexCapacity;
    m_renderable->indexCount = indexCapacity;
    m_renderable->createDeviceObjects(device, false);
    m_device = &device;
}

void cRenderableTextObject::ReleaseBuffers()
{
    if (!m_device)
        return;
    m_renderable->releaseDeviceObjects(*m_device);
    m_device = nullptr;
    // The known extents describe buffer copies that are now gone.
    for (Qd::u8& known : m_renderable->copyExtentKnown)
        known = 0;
}

// Gives the object its own material on first use and brings it into an empty, hidden state with
// room for a short text. It must run before any parameter is written, since it finds their
// indices.
void cRenderableTextObject::PrepareMaterial(Qd::EffectMaterial* source)
{
    if (!m_material && source) {
        // A clone, because colour, alpha, fade and font texture are set per text and would
        // otherwise change every user of the source material.
        m_material = source->clone();
        Qd::MaterialRegistry::global().insert(m_material);
        Qd::MaterialRegistry::global().assignSortGroup(m_material);
        m_renderable->setMaterial(m_material);
        alphaIndex = findParameter(*m_material, "alpha");
        colorIndex = findParameter(*m_material, "color");
        fadeHorizontalIndex = findParameter(*m_material, "fadeHorizontal");
        fadeVerticalIndex = findParameter(*m_material, "fadeVertical");
    } else if (m_material && source) {
        // A later source passes on its sort priority only; the first clone and its parameter
        // indices stay in use.
        m_material->sortPriority = source->sortPriority;
    }
    // Room for 20 glyphs, at 4 vertices and 6 indices each. Longer texts grow the buffers in
    // BuildMesh.
    EnsureCapacity(80, 120);
    // With no display yet, the object still counts as prepared, and OnRestore can make the buffers
    // later.
    if (!m_device)
        if (Qd::RenderDevice* d = holderDisplay()) {
            CreateBuffers(*d);
            acquired = 1;
        }
    m_renderable->setBatch(3, 0, 0);
    prepared = 1;
    ReleaseMesh();
}

// Puts the font's texture into the material's sampler parameter; a null font empties it. The
// material holds one reference to the texture it shows.
void cRenderableTextObject::BindTexture(GUI::cGUIBasicFont* f)
{
    if (!m_material)
        return;
    const s32 i = m_material->findSamplerParameter(Qd::PureString("textureSampler", 14));
    if (i < 0 || m_material->parameters[static_cast<size_t>(i)].type != 8)
        return;
    Qd::EffectMaterial::Parameter& p = m_material->parameters[static_cast<size_t>(i)];
    Qd::Texture* t = f ? f->texture : nullptr;
    // The new reference is taken before the old one is released, so binding the same texture again
    // cannot drop its last reference in between.
    if (t)
        t->addReference();
    if (p.texture)
        p.texture->release();
    p.texture = t;
    p.resolved = true;
    m_material->flags |= Qd::EffectMaterial::kFlagParametersChanged;
}

// Resets the look of the object for a new user: white, alpha 0.5, the font's texture and fades for
// the given plane. Any text set earlier is dropped by PrepareMaterial, so the text has to be set
// after this call.
void cRenderableTextObject::Bind(Qd::EffectMaterial* source, GUI::cGUIBasicFont* f, Qd::Fp::Space* node,
                                 float planeWidth, float planeHeight, float size, bool correction)
{
    PrepareMaterial(source);
    fontSize = size;
    pixelCorrection = correction ? 1 : 0;
    font = f;
    // UpdateTransform below reads the offsets, so they are truncated before it runs.
    offsetX = guiTruncHundredths(offsetX);
    offsetY = guiTruncHundredths(offsetY);
    SetColor(1.0f, 1.0f, 1.0f);
    if (m_material && alphaIndex >= 0) {
        const float half = 0.5f;
        writeFloats(*m_material, alphaIndex, &half, 1);
    }
    BindTexture(f);
    if (node)
        UpdateTransform(node->getWorldMatrix());
    else
        UpdateTransform(Qd::Matrix_float::identity());
    SetFade(planeWidth, planeHeight);
    attached = 1;
}

void cRenderableTextObject::BindRelative(float sx, float sy, float rx, float ry, Qd::EffectMaterial* source,
                                         GUI::cGUIBasicFont* f, Qd::Fp::Space* node, float planeWidth,
                                         float planeHeight, float size, bool correction)
{
    // The box and offsets are set before Bind, which uses the offsets for the transform. The
    // fractions count from the plane's top left, while offsets count from its centre with y up: on
    // a plane of 200 by 100, rx and ry of 0.25 give offsets of -50 and 25.
    boxWidth = sx * planeWidth;
    boxHeight = sy * planeHeight;
    offsetX = (rx - 0.5f) * planeWidth;
    offsetY = (0.5f - ry) * planeHeight;
    Bind(source, f, node, planeWidth, planeHeight, size, correction);
}

// Fills the shared layout and replaces whatever text it held. Sizes are truncated here, so 17.5 is
// laid out as 17.
void cRenderableTextObject::LayOut(PureUcs2 text, float size, float width, float multiplier)
{
    guiLayoutText(guiSharedLayout(), text, font, std::trunc(size), width, multiplier);
}

bool cRenderableTextObject::Fits(const cGUIMeasuredRect& m) const
{
    // A forced break counts as not fitting even when the measured rectangle lies inside the box.
    // The 0.01 absorbs rounding: in a box 100 wide, a right edge at exactly 100 still fits.
    return !m.forcedBreak && m.left >= 0.0f && m.top >= 0.0f && m.left + m.width - 0.01f < boxWidth &&
           m.top + m.height - 0.01f < boxHeight;
}

// Stores what OnRestore needs to repeat the call. During a replay it does nothing, as the stored
// values are the ones being replayed.
void cRenderableTextObject::Remember(Qd::u8 k, PureUcs2 text, s32 vertical, s32 horizontal)
{
    if (replaying)
        return;
    // The text may be the remembered one itself (a call with what Measured
    // or a caller kept): a range of it moves to the front; any other text is
    // copied into the buffer, which keeps its capacity from call to call.
    const size_t n = text.data && text.length > 0 ? static_cast<size_t>(text.length) : 0;
    const u16* own = rememberedText.data();
    // std::less orders pointers into unrelated arrays reliably, which the plain operator does not
    // promise.
    const std::less<const u16*> before;
    if (n > 0 && !before(text.data, own) && before(text.data, own + rememberedText.size())) {
        // Source and target overlap, so this has to be a memmove, and the shrinking resize comes
        // after it.
        std::memmove(rememberedText.data(), text.data, n * sizeof(u16));
        rememberedText.resize(n);
    } else {
        rememberedText.assign(text.data, text.data + n);
    }
    kind = k;
    // Only the two single-line options survive from before; the setters have put them right by
    // this point.
    options = static_cast<u16>((options & (Ellipsis | PrefixGlyph)) | Remembered |
                               (rememberedText.size() <= static_cast<size_t>(kInlineText) ? Inline : 0));
    verticalMode = static_cast<Qd::u8>(vertical);
    horizontalMode = static_cast<Qd::u8>(horizontal);
}

void cRenderableTextObject::Show()
{
    m_renderable->visible = 1;
    m_renderable->renderFlags |= kVisibleFlag;
    m_renderable->updateEffectiveVisibility();
}

// The common end of most text setters. The mesh comes first because the layout's lines point into
// the text, and Remember may move those very characters when the text is the remembered one.
void cRenderableTextObject::Finish(Qd::u8 k, PureUcs2 text, s32 vertical, s32 horizontal)
{
    // An unprepared object, or one used before the GUI is initialised, still gets its measurements
    // and remembered text, but no glyphs.
    if (prepared && GUI::guiInstance().IsInitialised())
        BuildMesh();
    guiMeasureLayout(measured, guiSharedLayout());
    Remember(k, text, vertical, horizontal);
    Show();
}

// Lays the text out once at the object's own size, whether or not it fits the box.
void cRenderableTextObject::SetText(PureUcs2 text, s32 vertical, s32 horizontal)
{
    laidOut = 1;
    measured = cGUIMeasuredRect{};
    cGUITextLayout& layout = guiSharedLayout();
    LayOut(text, fontSize, boxWidth, 1.0f);
    guiAlignLayout(layout, vertical, horizontal, boxWidth, boxHeight, 0.0f, PureUcs2());
    // A replay must leave the options as they were recorded.
    if (!replaying)
        options = static_cast<u16>(options & ~(Ellipsis | PrefixGlyph));
    Finish(KindPlain, text, vertical, horizontal);
}

// Takes the first size, going down in steps of 2, at which the whole text fits the box in both
// directions. If none fits, the layout of the last size tried stays in place.
void cRenderableTextObject::SetTextFitted(PureUcs2 text, s32 vertical, s32 horizontal, float maxS, float minS)
{
    laidOut = 1;
    measured = cGUIMeasuredRect{};
    cGUITextLayout& layout = guiSharedLayout();
    const s32 top = fitSize(maxS), bottom = fitSize(minS);
    bool tried = false;
    // The step can pass over the minimum: from 20 down to 15 it tries 20, 18 and 16.
    for (s32 size = top; size >= bottom; size -= 2) {
        tried = true;
        LayOut(text, static_cast<float>(size), boxWidth, 1.0f);
        guiAlignLayout(layout, vertical, horizontal, boxWidth, boxHeight, 0.0f, PureUcs2());
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        if (Fits(m))
            break;
    }
    // No size in the range: the text still gets a layout of its own, at the
    // minimum.
    if (!tried) {
        LayOut(text, static_cast<float>(bottom), boxWidth, 1.0f);
        guiAlignLayout(layout, vertical, horizontal, boxWidth, boxHeight, 0.0f, PureUcs2());
    }
    if (!replaying) {
        // The range is kept as given, not the size found, so that a replay runs the same search.
        maxSize = maxS;
        minSize = minS;
        options = static_cast<u16>(options & ~(Ellipsis | PrefixGlyph));
    }
    Finish(KindFitted, text, vertical, horizontal);
}

// Fits the text on one line by shrinking it first; only when every size has failed, and an
// ellipsis is allowed, does it drop characters from the end. The shortened text goes through the
// sizes again before it loses another character.
void cRenderableTextObject::SetTextSingleLine(PureUcs2 text, s32 vertical, s32 horizontal, float maxS, float minS,
                                              bool allowEllipsis, bool prefixGlyph)
{
    laidOut = 1;
    measured = cGUIMeasuredRect{};
    cGUITextLayout& layout = guiSharedLayout();
    // Built beside the working copy (the text may be a view of it), then
    // swapped in: both keep their capacity, so a new text allocates nothing.
    std::vector<u16>& work = m_scratch;
    work.clear();
    // The prefix glyph takes one place of the capacity and is measured and drawn like any other
    // character.
    if (prefixGlyph)
        work.push_back(kPrefixGlyph);
    for (s32 i = 0; text.data && i < text.length && static_cast<s32>(work.size()) < kSingleLineCapacity; ++i)
        work.push_back(text.data[i]);
    m_work.swap(work);
    // The shortest result is one character and the ellipsis, after the prefix glyph if there is
    // one.
    const s32 minLength = prefixGlyph ? 3 : 2;
    // The sizes compare as given (laid out truncated), within the fitting bounds.
    const auto bounded = [](float v) {
        return std::isfinite(v) ? std::clamp(v, -kMaxFitSize, kMaxFitSize) : 0.0f;
    };
    const float top = bounded(maxS), bottom = bounded(minS);
    const auto attempt = [&](float size) {
        LayOut(PureUcs2(m_work.data(), static_cast<s32>(m_work.size())), size, boxWidth, 1.0f);
        guiAlignLayout(layout, vertical, horizontal, boxWidth, boxHeight, 0.0f, PureUcs2());
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        // Only the width and the line count decide here; the height of the box is not checked.
        return m.left >= 0.0f && m.left + m.width - 0.01f < boxWidth && m.lineCount == 1;
    };
    bool fitted = false, tried = false;
    if (!m_work.empty()) {
        for (;;) {
            // The largest size is always tried: a range of one size (a caller's
            // maximum at its minimum) must not shorten a text that fits.
            for (float size = top; (size > bottom || size == top) && !fitted; size -= 2.0f) {
                tried = true;
                fitted = attempt(size);
            }
            if (fitted || static_cast<s32>(m_work.size()) <= minLength || !allowEllipsis)
                break;
            // Shortened by one character, ending in an ellipsis.
            m_work[m_work.size() - 2] = kEllipsis;
            m_work.pop_back();
            tried = true;
            fitted = attempt(top);
            if (fitted)
                break;
        }
    }
    // An empty text has tried no size, and without this the shared layout would still hold another
    // text's lines.
    if (!tried)
        attempt(m_work.empty() ? top : bottom);
    if (!replaying) {
        maxSize = maxS;
        minSize = minS;
        options = static_cast<u16>((options & ~(Ellipsis | PrefixGlyph)) | (allowEllipsis ? Ellipsis : 0) |
                                   (prefixGlyph ? PrefixGlyph : 0));
    }
    // Remembers the caller's full text, not the shortened copy, so a replay starts from the same
    // input.
    Finish(KindSingleLine, text, vertical, horizontal);
}

// Like SetText, at the object's own size, but the alignment follows the contour points. A copy of
// them is kept for the replay.
void cRenderableTextObject::SetTextToContour(PureUcs2 text, s32 vertical, s32 horizontal,
                                             const std::vector<cGUIContourPoint>& points)
{
    laidOut = 1;
    measured = cGUIMeasuredRect{};
    cGUITextLayout& layout = guiSharedLayout();
    LayOut(text, fontSize, boxWidth, 1.0f);
    guiAlignLayoutToContour(layout, vertical, horizontal, boxWidth, boxHeight, points);
    if (!replaying) {
        contour = points;
        options = static_cast<u16>(options & ~(Ellipsis | PrefixGlyph));
    }
    Finish(KindContour, text, vertical, horizontal);
}

// Lays out a list whose items each begin with the prefix. The items are broken into lines with the
// prefix cut to its last character, then the full prefix is put back on the lines that start with
// it. Without a prefix, a font or a positive design size, it returns and leaves the earlier text
// as it was.
void cRenderableTextObject::SetTextBulleted(PureUcs2 prefix, PureUcs2 text, s32 vertical)
{
    const s32 pn = prefix.data ? prefix.length : 0;
    if (pn < 1 || !font || !(font->designSize > 0.0f))
        return;
    cGUITextLayout& layout = guiSharedLayout();
    const s32 tn = text.data ? text.length : 0;
    // Strip every prefix to its last character, recording where it was.
    std::vector<u16>& stripped = m_scratch;
    stripped.clear();
    std::vector<s32>& bullets = m_bullets; // position of each prefix's last character in the text
    bullets.clear();
    for (s32 i = 0; i < tn && static_cast<s32>(stripped.size()) < kBulletedCapacity;) {
        // Once kMaxBullets prefixes are found, further ones stay in the text as ordinary
        // characters.
        if (static_cast<s32>(bullets.size()) < kMaxBullets && i + pn <= tn &&
            std::equal(prefix.data, prefix.data + pn, text.data + i)) {
            // With the two-character prefix "* " and the text "* one* two", the recorded positions
            // are 1 and 6 and the stripped text is " one two".
            bullets.push_back(i + pn - 1);
            i += pn - 1;
            stripped.push_back(text.data[i]);
            ++i;
            continue;
        }
        stripped.push_back(text.data[i]);
        ++i;
    }
    m_work.swap(stripped);
    const PureUcs2 view(m_work.data(), static_cast<s32>(m_work.size()));
    const bool building = prepared && GUI::guiInstance().IsInitialised();
    const s32 top = fitSize(fontSize);
    float prefixWidth = 0.0f;
    bool tried = false;
    // Shrinks in steps of 2 down to 12 at the least. The prefix width is worked out anew for each
    // size, because it scales with the glyphs.
    for (s32 size = top; building && size >= 12; size -= 2) {
        tried = true;
        const float s = static_cast<float>(size) * 0.01f / font->designSize;
        prefixWidth = 0.0f;
        // Each prefix glyph takes its advance and 2 design units of spacing. At size 20 and design
        // size 40 the scale is 0.005, so two glyphs of advance 30 take 2 * 32 * 0.005 = 0.32.
        for (s32 k = 0; k < pn; ++k)
            prefixWidth += font->GetGlyph(prefix.data[k]).advance * s + 2.0f * s;
        // The lines get only the width that the prefix leaves free.
        guiLayoutText(layout, view, font, static_cast<float>(size), boxWidth - prefixWidth, 0.0f);
        // This alignment serves the measuring only; the one for the list follows after the
        // prefixes are back.
        guiAlignLayout(layout, kGuiAlignTop, kGuiAlignLeft, boxWidth, boxHeight, 0.0f, PureUcs2());
        cGUIMeasuredRect m;
        guiMeasureLayout(m, layout);
        if (m.left >= 0.0f && m.top >= 0.0f && m.left + m.width - 0.01f < boxWidth &&
            m.top + m.height - 0.01f < boxHeight)
            break;
    }
    if (!tried) // still a layout of this text, at the object's size
        guiLayoutText(layout, view, font, std::trunc(fontSize), boxWidth, 0.0f);
    // Each item's first line starts at its prefix in the text.
    size_t line = 0;
    for (s32 b : bullets) {
        // Each prefix up to and including this one has lost pn - 1 characters. In the example
        // above, position 6 less 2 gives 4, the second blank of the stripped text.
        const s32 strippedAt = [&] {
            // The stripped position of the text position b.
            s32 removed = 0;
            for (s32 earlier : bullets) {
                if (earlier > b)
                    break;
                removed += pn - 1;
            }
            return b - removed;
        }();
        // Lines and prefixes both run in text order, so the search goes on after the last line
        // matched. A prefix that does not begin a line changes nothing.
        for (size_t l = line; l < layout.lines.size(); ++l) {
            cGUITextLine& tl = layout.lines[l];
            if (tl.first == m_work.data() + strippedAt) {
                // The line now points into the caller's text instead of m_work, so that text must
                // stay unchanged until the mesh is built and measured.
                tl.first = text.data + b - (pn - 1);
                tl.count += pn - 1;
                line = l + 1;
                break;
            }
        }
    }
    guiAlignLayout(layout, vertical, kGuiAlignList, boxWidth, boxHeight, prefixWidth, prefix);
    if (building)
        BuildMesh();
    laidOut = 1;
    guiMeasureLayout(measured, layout);
    if (!replaying) {
        Remember(KindPlain, text, vertical, kGuiAlignList);
        rememberedPrefix.assign(prefix.data, prefix.data + std::min(pn, 5));
        maxSize = 0.0f;
        minSize = 12.0f;
    }
    Show();
}

// Grows the buffers and does not shrink them. Growing discards their contents, so it has to come
// before any vertex is written.
void cRenderableTextObject::EnsureCapacity(s32 vertices, s32 indices)
{
    if (vertexCapacity >= vertices && indexCapacity >= indices)
        return;
    Qd::RenderDevice* device = m_device;
    ReleaseBuffers();
    // The capacities are cut to 16 bits. At six indices for four vertices, kMaxVertices may not
    // exceed 21844, or the index count would no longer fit.
    vertexCapacity = static_cast<Qd::s16>(std::max<s32>(vertexCapacity, vertices));
    indexCapacity = static_cast<Qd::s16>(std::max<s32>(indexCapacity, indices));
    if (device)
        CreateBuffers(*device);
}

// Builds the quads of the shared layout on the CPU, then copies them into a fresh copy of the
// device buffers. Without a device or after a failed lock the batch is still set, but the copy's
// extent is marked unknown.
void cRenderableTextObject::BuildMesh()
{
    const cGUITextLayout& layout = guiSharedLayout();
    m_vertices.clear();
    m_indices.clear();
    const GUI::cGUIBasicFont* f = layout.font;
    if (f) {
        const float cell = f->designSize * layout.scale;
        for (const cGUITextLine& line : layout.lines) {
            float x = guiTruncHundredths(line.x);
            const float y = guiTruncHundredths(line.y);
            // The layout counts y downwards and the mesh upwards: a line at 10 with a cell of 20
            // spans -10 to -30.
            const float top = -y, bottom = -(y + cell);
            for (s32 i = 0; i < line.count; ++i) {
                const u16 c = line.first[i];
                // Plain and no-break spaces only move the pen, so they cost no vertices.
                if (c == 0x20 || c == 0xA0) {
                    x += layout.spaceWidth + layout.letterSpacing;
                    continue;
                }
                if (static_cast<s32>(m_vertices.size()) + 4 > kMaxVertices)
                    break; // longer texts are not drawn past 1600 glyphs
                const GUI::cGUIGlyph& g = f->GetGlyph(c);
                const float w = g.advance * layout.scale;
                const u16 base = static_cast<u16>(m_vertices.size());
                m_vertices.push_back({x, top, 0.0f, g.left, g.top});
                m_vertices.push_back({x, bottom, 0.0f, g.left, g.bottom});
                m_vertices.push_back({x + w, bottom, 0.0f, g.right, g.bottom});
                m_vertices.push_back({x + w, top, 0.0f, g.right, g.top});
                // Two triangles sharing the diagonal from bottom right to top left; for base 4 the
                // indices are 5, 6, 4 and 6, 7, 4.
                for (u16 k : {1, 2, 0, 2, 3, 0})
                    m_indices.push_back(static_cast<u16>(base + k));
                x += w + layout.letterSpacing;
            }
        }
    }
    const s32 nv = static_cast<s32>(m_vertices.size());
    const s32 ni = static_cast<s32>(m_indices.size());
    EnsureCapacity(nv, ni);
    // A new copy: a kept picture of the GUI scene, which holds the copy's
    // count, does not show this text's new glyphs.
    m_renderable->advanceRing();
    // An empty text needs no upload and counts as written.
    bool written = nv == 0;
    if (m_device && nv > 0) {
        if (void* v = m_renderable->lockVertices(*m_device)) {
            std::memcpy(v, m_vertices.data(), m_vertices.size() * sizeof(cGUITextVertex));
            m_renderable->unlockVertices(*m_device);
            written = true;
        }
        if (void* i = m_renderable->lockIndices(*m_device)) {
            std::memcpy(i, m_indices.data(), m_indices.size() * sizeof(u16));
            m_renderable->unlockIndices(*m_device);
        } else {
            written = false;
        }
    }
    // The copy's extent, for whoever needs where it can draw.
    float* e = m_renderable->copyExtent[m_renderable->ringIndex];
    // Minimum above maximum stands for an empty extent, and it remains so when there are no
    // vertices.
    e[0] = e[1] = 1.0f;
    e[2] = e[3] = -1.0f;
    for (size_t k = 0; k < m_vertices.size(); ++k) {
        const cGUITextVertex& v = m_vertices[k];
        e[0] = k == 0 ? v.x : std::min(e[0], v.x);
        e[1] = k == 0 ? v.y : std::min(e[1], v.y);
        e[2] = k == 0 ? v.x : std::max(e[2], v.x);
        e[3] = k == 0 ? v.y : std::max(e[3], v.y);
    }
    m_renderable->copyExtentKnown[m_renderable->ringIndex] = written ? 1 : 0;
    m_renderable->setBatch(3, 0, ni > 0 ? ni : nv);
}

void cRenderableTextObject::UpdateTransform(const Qd::Matrix_float& parent)
{
    Qd::Matrix_float translation;
    translation.m[3][0] = offsetX;
    translation.m[3][1] = offsetY;
    Qd::Matrix_float world;
    // The offset is applied first and the parent second, so the text turns and scales with its
    // node.
    world.multiply(translation, parent);
    // Rounding comes after the parent is applied, because it is the final position that has to
    // land on hundredths.
    if (pixelCorrection) {
        world.m[3][0] = guiTruncHundredths(world.m[3][0]);
        world.m[3][1] = guiTruncHundredths(world.m[3][1]);
    }
    m_renderable->setLocalMatrix(world);
    m_renderable->getWorldMatrix();
}

void cRenderableTextObject::SetColor(float red, float green, float blue)
{
    if (!m_material)
        return;
    const float rgb[3] = {red, green, blue};
    writeFloats(*m_material, colorIndex, rgb, 3);
}

void cRenderableTextObject::SetAlpha(float alpha)
{
    // An unchanged alpha is not written again, which keeps the material from being marked as
    // changed on every call.
    if (!m_material || alphaIndex < 0 || GetAlpha() == alpha)
        return;
    writeFloats(*m_material, alphaIndex, &alpha, 1);
}

float cRenderableTextObject::GetAlpha() const
{
    // Zero is also the answer when there is no material or no alpha parameter, so it does not
    // prove that the text is transparent.
    if (!m_material || alphaIndex < 0)
        return 0.0f;
    return m_material->parameters[static_cast<size_t>(alphaIndex)].valueFloat(0);
}

void cRenderableTextObject::SetFade(float w, float h)
{
    // A zero size would divide by zero in the ramps; unusable sizes leave the previous fades in
    // place.
    if (!m_material || !(w > 0.0f) || !(h > 0.0f) || !std::isfinite(w) || !std::isfinite(h))
        return;
    const auto ramp = [](float size, float out[4], bool mirrored) {
        // The ramps reach 5 percent beyond each edge. For a size of 100, b is -5 and c is 105,
        // which gives about 0, 0.2, -0.2 and -20; the vertical form is -20, 0.2, -0.2 and 0.
        const float b = -0.05f * size, c = 1.05f * size;
        const float v[4] = {b / (0.0f - b) + 1.0f, 1.0f / (0.0f - b), 1.0f / (size - c), c / (size - c) + 1.0f};
        // The vertical form has its two constant terms swapped.
        const int order[2][4] = {{0, 1, 2, 3}, {3, 1, 2, 0}};
        for (int i = 0; i < 4; ++i)
            out[i] = v[order[mirrored ? 1 : 0][i]];
    };
    float horizontal[4], vertical[4];
    ramp(w, horizontal, false);
    ramp(h, vertical, true);
    writeFloats(*m_material, fadeHorizontalIndex, horizontal, 4);
    writeFloats(*m_material, fadeVerticalIndex, vertical, 4);
}

void cRenderableTextObject::SetVisible(bool v)
{
    m_renderable->visible = v ? 1 : 0;
    m_renderable->updateEffectiveVisibility();
}

bool cRenderableTextObject::IsVisible() const { return m_renderable->visible != 0; }

// Forgets the text and hides the object but keeps its material and device buffers. With the
// options at zero, OnRestore has nothing to replay.
void cRenderableTextObject::ReleaseMesh()
{
    laidOut = 0;
    // The object goes back to its pool: it keeps room for an inline text (the
    // next user's text allocates nothing) and gives back only a long one's.
    rememberedText.clear();
    if (rememberedText.capacity() > static_cast<size_t>(kInlineText)) {
        std::vector<u16>().swap(rememberedText);
        rememberedText.reserve(static_cast<size_t>(kInlineText));
    }
    rememberedPrefix.clear();
    contour.clear();
    contour.shrink_to_fit();
    options = 0;
    kind = KindNone;
    m_vertices.clear();
    m_indices.clear();
    // A count of zero keeps the old vertices, which are still in the buffers, from being drawn.
    m_renderable->setBatch(3, 0, 0);
    m_renderable->visible = 0;
    m_renderable->updateEffectiveVisibility();
}

void cRenderableTextObject::AddToRenderList(void* renderList)
{
    // The pointer must really be a render list, since the cast cannot check it; null is ignored.
    if (renderList)
        static_cast<Qd::Fp::RenderList*>(renderList)->addRenderable(m_renderable);
}

void cRenderableTextObject::RemoveFromRenderList(void* renderList)
{
    if (renderList)
        static_cast<Qd::Fp::RenderList*>(renderList)->removeRenderable(m_renderable);
}

void cRenderableTextObject::Clear()
{
    // Drops the reference to the font's texture, so an idle pooled object does not keep it alive.
    // Membership in a render list is left alone and has to be ended through RemoveFromRenderList.
    BindTexture(nullptr);
    ReleaseMesh();
    attached = 0;
    inUse = 0;
}

// A prepared object has device buffers whether or not it is attached, so
// both steps act on prepared objects: an unattached one would otherwise
// keep buffers of the lost device.
void cRenderableTextObject::OnLose(Qd::RenderDevice&)
{
    if (!prepared)
        return;
    // A text that is laid out has to stay, as OnRestore rebuilds the glyphs from it.
    if (!laidOut) {
        rememberedText.clear();
        rememberedText.shrink_to_fit();
    }
    ReleaseBuffers();
}

void cRenderableTextObject::OnRestore(Qd::RenderDevice& device)
{
    if (!prepared)
        return;
    CreateBuffers(device);
    if (!laidOut || !(options & Remembered))
        return;
    // The setters end by showing the object, so a hidden one has to be hidden again after the
    // replay.
    const bool hidden = !IsVisible();
    // While this is set, the setters leave the remembered text, options, size range and contour
    // untouched.
    replaying = 1;
    // The remembered text is the source of the replay: lay it out from a copy.
    m_replayText = rememberedText;
    const PureUcs2 view(m_replayText.data(), static_cast<s32>(m_replayText.size()));
    switch (kind) {
    case KindPlain: SetText(view, verticalMode, horizontalMode); break;
    case KindFitted: SetTextFitted(view, verticalMode, horizontalMode, maxSize, minSize); break;
    case KindSingleLine:
        SetTextSingleLine(view, verticalMode, horizontalMode, maxSize, minSize, (options & Ellipsis) != 0,
                          (options & PrefixGlyph) != 0);
        break;
    case KindContour: SetTextToContour(view, verticalMode, horizontalMode, contour); break;
    default: ReleaseMesh(); break;
    }
    replaying = 0;
    if (hidden)
        SetVisible(false);
}
