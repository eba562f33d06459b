/*
 * Implements the text nodes of a GUI movie: static texts, dynamic texts, and groups whose sub
 * texts share one rectangle, font and material. Properties arrive through the RTI registrations,
 * Link then resolves parents and fonts, and Activate takes a text object from the resource set,
 * binds it to a rectangle in the parent model and adds it to the render list. While active,
 * SyncTransforms carries the rectangle's world matrix to the text object, and Deactivate takes the
 * object out of the list and lets go of it. A group does each of these steps for its children,
 * which read the group's rectangle, material and synchronised flag.
 */
#include "gui/framework/text_nodes.h"

#include "engine/material/effect_material.h"
#include "engine/scene/model/dynamic_renderable.h"
#include "engine/scene/transformable.h"
#include "gui/framework/font_qd.h"
#include "gui/framework/gui.h"
#include "engine/config_objects/gui_log.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/resources.h"
#include "engine/config_objects/rti_property.h"
#include "gui/framework/text_object.h"

#include <algorithm>
#include <vector>

using Qd::PureString;
using Qd::s32;

namespace {

// Declared ahead because the RTI objects below take the addresses of these functions.
void registerStatic(tClassRTI& rti);
void registerDynamic(tClassRTI& rti);
void registerGroup(tClassRTI& rti);
void registerSub(tClassRTI& rti);
// The reference is cast back to the concrete class before the delete, so each RTI object must be
// given the instance for its own class. Clearing the pointer keeps the reference from naming a
// deleted node.
template <class C> void destroyNode(cRTIObjectRef& ref)
{
    delete static_cast<C*>(ref.object);
    ref.object = nullptr;
}

// The shared base has no create or destroy function; only the four concrete classes below do.
tAbstractClassRTI g_textNodeRti("cGUIQDTextNode");
tGUIMovieNodeClassRTI g_staticTextRti("cGUIQDStaticTextNode", &registerStatic, &guiMovieNodeCreate<cGUIQDStaticTextNode>,
                                      &destroyNode<cGUIQDStaticTextNode>);
tGUIMovieNodeClassRTI g_dynamicTextRti("cGUIQDDynamicTextNode", &registerDynamic,
                                       &guiMovieNodeCreate<cGUIQDDynamicTextNode>, &destroyNode<cGUIQDDynamicTextNode>);
tGUIMovieNodeClassRTI g_textGroupRti("cGUIQDTextGroupNode", &registerGroup, &guiMovieNodeCreate<cGUIQDTextGroupNode>,
                                     &destroyNode<cGUIQDTextGroupNode>);
tGUIMovieNodeClassRTI g_subTextRti("cGUIQDSubTextNode", &registerSub, &guiMovieNodeCreate<cGUIQDSubTextNode>,
                                   &destroyNode<cGUIQDSubTextNode>);

// The text nodes' parents for is-a tests.
void textParents(tClassRTI& rti)
{
    rti.AddParent(&g_textNodeRti);
    rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI());
}

// The shared text properties are registered by an explicit call for each concrete text class, next
// to the class's own.
void registerStatic(tClassRTI& rti)
{
    textParents(rti);
    cGUIQDTextNode::RegisterRTI(rti);
    cGUIQDStaticTextNode::RegisterRTI(rti);
}
void registerDynamic(tClassRTI& rti)
{
    textParents(rti);
    cGUIQDTextNode::RegisterRTI(rti);
    cGUIQDDynamicTextNode::RegisterRTI(rti);
}
// A group is a movie node but not a text node: it does not name the text base as a parent and
// takes none of the shared text properties.
void registerGroup(tClassRTI& rti)
{
    rti.AddParent(cGUIQDMovieNode::GetStaticClassRTI());
    cGUIQDTextGroupNode::RegisterRTI(rti);
}
void registerSub(tClassRTI& rti)
{
    textParents(rti);
    cGUIQDTextNode::RegisterRTI(rti);
    cGUIQDSubTextNode::RegisterRTI(rti);
}

std::string nodeName(const cGUIQDMovieNode& n)
{
    PureString p = n.Name();
    return p.data ? std::string(p.data, static_cast<size_t>(p.length)) : std::string();
}

// Splits 0xRRGGBB into fractions: 0xFF8000 gives 1, about 0.5 and 0. The value -1 means white, and
// the top byte is ignored.
void rgbOf(s32 colour, float out[3])
{
    if (colour == -1) {
        out[0] = out[1] = out[2] = 1.0f;
        return;
    }
    out[0] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(colour & 0xFF) / 255.0f;
}

// The rectangle object named from the parent model node up; null (logged)
// when there is none or it is no rectangle.
Qd::Fp::Transformable_MaxRectangle* findRectangle(cGUIQDMovieNode* parentModelNode, const Qd::InternedString& name,
                                                  const cGUIQDMovieNode& who)
{
    Qd::Fp::Space* s = parentModelNode && !name.isNull() ? parentModelNode->FindModelNode(name.getPureString()) : nullptr;
    // A cast of null gives null, so a missing parent, an empty name, an unknown name and an object
    // of another type all end in the one log below.
    auto* r = dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(s);
    if (!r) {
        PureString n = name.getPureString();
        guiLog("GUI movie: text node \"" + nodeName(who) + "\" has no rectangle \"" +
               (n.data ? std::string(n.data, static_cast<size_t>(n.length)) : std::string()) +
               "\" in its model; it shows no text");
    }
    return r;
}

// Asked by every text each frame: the node's kind answers as the cast would
// (every model node, its subclasses too, has the model kind) without the cast.
bool parentInStep(cGUIQDMovieNode* parentModelNode)
{
    // The kind test has to come first, as the static_cast is valid only for a model node. With no
    // parent, or a parent of another kind, the answer is false and the text updates its transform.
    return parentModelNode && parentModelNode->kind == cGUIQDMovieNode::kModelKind &&
           static_cast<cGUIQDModelNode*>(parentModelNode)->transformsSynchronised;
}

s32 fontIndexOf(cGUIResourceSet& resources, const std::string& name)
{
    if (name.empty())
        return 0; // the first font
    return resources.Fonts().LoadFont(PureString(name.data(), static_cast<s32>(name.size())));
}

} // namespace

// ---- The text node base.

cClassRTIBase* cGUIQDTextNode::GetStaticClassRTI() { return &g_textNodeRti; }
cClassRTIBase* cGUIQDTextNode::GetClassRTI() const { return &g_textNodeRti; }

// Simple properties name the field itself, while the two colours go through their setters.
void cGUIQDTextNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDTextNode;
    rti.AddProperty(new tSimpleRTIProperty<C, float>("FontSize", &C::FontSize));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s16>("RenderPriority", &C::RenderPriority));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("VAlign", &C::VAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("HAlign", &C::HAlign));
    rti.AddProperty(new tSimpleRTIProperty<C, float>("Alpha", &C::Alpha));
    rti.AddProperty(new tSimpleRTIProperty<C, float>("SelectionAlpha", &C::SelectionAlpha));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("ToUpperCase", &C::ToUpperCase));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("Large", &C::Large));
    rti.AddProperty(new tSimpleRTIProperty<C, bool>("CorrectPixels", &C::CorrectPixels));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("MaterialIndex", &C::MaterialIndex));
    rti.AddProperty(new tManualRTIProperty<C, s32>("Color", &C::SetColor));
    rti.AddProperty(new tManualRTIProperty<C, s32>("SelectionColor", &C::SetSelectionColor));
}

// A node is deactivated before it is deleted (the movie does it); the pool
// may already be gone at deletion, so the object is not touched here.
cGUIQDTextNode::~cGUIQDTextNode() = default;

void cGUIQDTextNode::GetColorRGB(float out[3]) const { rgbOf(Color, out); }
void cGUIQDTextNode::GetSelectionColorRGB(float out[3]) const { rgbOf(SelectionColor, out); }

// Runs after the properties are read, because an unset selection alpha, marked by a value below
// -0.5, takes over the Alpha known at this point.
void cGUIQDTextNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& set)
{
    parentModelNode = parent;
    resources = &set;
    if (SelectionAlpha < -0.5f)
        SelectionAlpha = Alpha;
}

// The common part of activation for placed and sub texts; left and top are measured from the
// rectangle's centre. The node counts as active even without a rectangle, but then has no text
// object, which is why the other methods test textObject as well.
void cGUIQDTextNode::ActivateText(cGUIResourceSet& set, Qd::Fp::RenderList* renderList,
                                  Qd::Fp::Transformable_MaxRectangle* rect, float left, float top, float width,
                                  float height, Qd::EffectMaterial* material, Qd::s8 poolMaterial)
{
    flags |= kActive;
    rectangle = rect;
    m_renderList = renderList;
    if (!rect)
        return;
    GUI::cGUIBasicFont* font = GetFont();
    textObject = set.GetTextObject(poolMaterial, Large);
    // A font size of zero or less falls back to the font's design size, and to 0 when there is no
    // font either.
    const float size = FontSize > 0.0f ? FontSize : (font ? font->designSize : 0.0f);
    textObject->offsetX = left;
    textObject->offsetY = top;
    textObject->boxWidth = width;
    textObject->boxHeight = height;
    textObject->Bind(material, font, rect, rect->width, rect->length, size, CorrectPixels);
    // The subclass supplies its text here. It uses textObject unchecked, so this call has to stay
    // behind the GetTextObject above.
    SetKindText();
    textObject->SetAlpha(Alpha);
    float rgb[3];
    GetColorRGB(rgb);
    textObject->SetColor(rgb[0], rgb[1], rgb[2]);
    if (Qd::EffectMaterial* m = textObject->Material()) {
        // A priority below 1 leaves the material's own in place and only remembers it. Any other
        // is clamped to the material's range and stored in both places, so rememberedPriority
        // holds the value in force either way.
        if (RenderPriority < 1)
            rememberedPriority = m->sortPriority;
        else
            m->sortPriority = rememberedPriority =
                std::clamp<s32>(RenderPriority, Qd::EffectMaterial::kMinSortPriority, Qd::EffectMaterial::kMaxSortPriority);
    }
    textObject->AddToRenderList(renderList);
    textObject->SetVisible(IsShown());
}

bool cGUIQDTextNode::InStep() const { return parentInStep(parentModelNode); }

// Copies the matrix only when the parent does not report its transforms as synchronised, which
// spares texts that stand still the work.
void cGUIQDTextNode::SyncTransforms()
{
    if (InStep() || !textObject || !rectangle)
        return;
    textObject->UpdateTransform(rectangle->getWorldMatrix());
}

// A call without a render list uses the one kept from activation. A repeated call finds no text
// object and changes nothing more.
void cGUIQDTextNode::Deactivate(cGUIResourceSet&, Qd::Fp::RenderList* renderList)
{
    if (textObject) {
        // Puts back the priority noted at activation, undoing changes made to the material
        // meanwhile. This has to happen before Clear, while the text object still gives access to
        // its material.
        if (Qd::EffectMaterial* m = textObject->Material())
            m->sortPriority = rememberedPriority;
        textObject->RemoveFromRenderList(renderList ? renderList : m_renderList);
        textObject->Clear();
    }
    flags &= static_cast<Qd::u16>(~kActive);
    textObject = nullptr;
    rectangle = nullptr;
    m_renderList = nullptr;
}

// The flag is kept while the node is inactive too; the text object is told only when there is one.
void cGUIQDTextNode::SetVisible(bool visible)
{
    if (visible)
        flags |= kShown;
    else
        flags &= static_cast<Qd::u16>(~kShown);
    if (IsActive() && textObject)
        textObject->SetVisible(visible);
}

// Without a text object the material and object come back null, yet the result is still true, so
// callers have to test the parts themselves.
bool cGUIQDTextNode::GetTextNodeParts(cGUIQDTextNodeParts& parts)
{
    parts.material = textObject ? textObject->Material() : nullptr;
    parts.object = textObject ? static_cast<Qd::Fp::Space*>(&textObject->Renderable()) : nullptr;
    parts.rectangle = rectangle;
    parts.renderPriority = rememberedPriority;
    parts.textObject = textObject;
    return true;
}

// Copies settings only. The text object, rectangle and render list stay behind, so a copy does not
// share the original's text object and takes its own when activated.
void cGUIQDTextNode::CopyTextProperties(cGUIQDTextNode& c, bool withMaterialIndex) const
{
    CopyNameTo(c);
    c.FontSize = FontSize;
    c.RenderPriority = RenderPriority;
    c.VAlign = VAlign;
    c.HAlign = HAlign;
    c.Alpha = Alpha;
    c.SelectionAlpha = SelectionAlpha;
    c.ToUpperCase = ToUpperCase;
    c.Large = Large;
    c.CorrectPixels = CorrectPixels;
    // Sub texts leave this out, as they draw with their group's material.
    if (withMaterialIndex)
        c.MaterialIndex = MaterialIndex;
    c.Color = Color;
    c.SelectionColor = SelectionColor;
}

// ---- Static and dynamic texts.

void cGUIQDPlacedTextNode::SetFont(PureString name)
{
    // Copies the characters, since the view does not own them. A view without data gives an empty
    // name, which later selects the first font.
    fontName = name.data ? std::string(name.data, static_cast<size_t>(name.length)) : std::string();
}

void cGUIQDPlacedTextNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& set)
{
    cGUIQDTextNode::Link(parent, set);
    // The name is turned into an index only here, so a SetFont after linking has no effect until
    // the node is linked again.
    fontIndex = fontIndexOf(set, fontName);
}

GUI::cGUIBasicFont* cGUIQDPlacedTextNode::GetFont() const
{
    return resources ? resources->Fonts().FontAt(fontIndex) : nullptr;
}

void cGUIQDPlacedTextNode::Activate(cGUIResourceSet& set, Qd::Fp::RenderList* renderList)
{
    // GetFont returns null without resources, so they are filled in before ActivateText asks for
    // the font.
    if (!resources)
        resources = &set;
    Qd::Fp::Transformable_MaxRectangle* r = findRectangle(parentModelNode, rectangleName, *this);
    // The box covers the whole rectangle, with the origin at its centre and y pointing up: 200 by
    // 100 gives left -100 and top 50. A missing rectangle was logged by findRectangle, and
    // ActivateText then stops early.
    const float w = r ? r->width : 0.0f, h = r ? r->length : 0.0f;
    ActivateText(set, renderList, r, -w * 0.5f, h * 0.5f, w, h, set.TextMaterial(MaterialIndex), MaterialIndex);
}

// The font index and resources are copied along with the names, so a clone can be activated
// without being linked again.
void cGUIQDPlacedTextNode::CopyPlacement(cGUIQDPlacedTextNode& c) const
{
    CopyTextProperties(c, true);
    c.rectangleName = rectangleName;
    c.fontName = fontName;
    c.fontIndex = fontIndex;
    c.resources = resources;
}

cClassRTIBase* cGUIQDStaticTextNode::GetStaticClassRTI() { return &g_staticTextRti; }
cClassRTIBase* cGUIQDStaticTextNode::GetClassRTI() const { return &g_staticTextRti; }

void cGUIQDStaticTextNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDStaticTextNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Rectangle", &C::SetRectangle));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Text", &C::SetText));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Font", &C::SetFont));
}

cGUIQDMovieNode* cGUIQDStaticTextNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* c = new cGUIQDStaticTextNode();
    CopyPlacement(*c);
    c->textId = textId;
    c->parentModelNode = parent;
    return c;
}

void cGUIQDStaticTextNode::SetKindText()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    // Without a text id or a parameter holder, the text object is left without a new text.
    if (textId.isNull() || textId.getPureString().length == 0 || !holder)
        return;
    Qd::PureUcs2 text = holder->GetText(textId.getPureString());
    // Declared outside the branch because text becomes a view into this buffer, which has to live
    // until SetTextFitted returns.
    std::vector<Qd::u16> upper;
    if (ToUpperCase) {
        upper.resize(kUpperCapacity);
        // The buffer is first opened to full capacity for writing, then shrunk to the count
        // written. Text longer than kUpperCapacity is cut there.
        upper.resize(static_cast<size_t>(guiToUpperUcs2(upper.data(), kUpperCapacity, text)));
        text = Qd::PureUcs2(upper.data(), static_cast<s32>(upper.size()));
    }
    textObject->SetTextFitted(text, VAlign, HAlign, FontSize, 12.0f);
}

cClassRTIBase* cGUIQDDynamicTextNode::GetStaticClassRTI() { return &g_dynamicTextRti; }
cClassRTIBase* cGUIQDDynamicTextNode::GetClassRTI() const { return &g_dynamicTextRti; }

void cGUIQDDynamicTextNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDDynamicTextNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Rectangle", &C::SetRectangle));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Font", &C::SetFont));
}

cGUIQDMovieNode* cGUIQDDynamicTextNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* c = new cGUIQDDynamicTextNode();
    CopyPlacement(*c);
    c->parentModelNode = parent;
    return c;
}

// A dynamic text starts out with the empty text at the top left; its VAlign and HAlign are not
// read here.
void cGUIQDDynamicTextNode::SetKindText()
{
    GUI::cGUIParamHolder* holder = GUI::guiInstance().ParamHolder();
    textObject->SetText(holder ? holder->GetEmptyText() : Qd::PureUcs2(), kGuiAlignTop, kGuiAlignLeft);
}

// ---- Text groups and their sub texts.

cClassRTIBase* cGUIQDTextGroupNode::GetStaticClassRTI() { return &g_textGroupRti; }
cClassRTIBase* cGUIQDTextGroupNode::GetClassRTI() const { return &g_textGroupRti; }

void cGUIQDTextGroupNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDTextGroupNode;
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Rectangle", &C::SetRectangle));
    rti.AddProperty(new tManualRTIProperty<C, PureString>("Font", &C::SetFont));
    rti.AddProperty(new tSimpleRTIProperty<C, Qd::s8>("MaterialIndex", &C::MaterialIndex));
}

void cGUIQDTextGroupNode::SetFont(PureString name)
{
    fontName = name.data ? std::string(name.data, static_cast<size_t>(name.length)) : std::string();
}

GUI::cGUIBasicFont* cGUIQDTextGroupNode::GetFont() const
{
    return resources ? resources->Fonts().FontAt(fontIndex) : nullptr;
}

void cGUIQDTextGroupNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& set)
{
    parentModelNode = parent;
    resources = &set;
    fontIndex = fontIndexOf(set, fontName);
    // Children are linked with the group as their parent, not the model node;
    // cGUIQDSubTextNode::Link relies on this to find its group.
    for (cGUIQDMovieNode* c : children)
        c->Link(this, set);
}

cGUIQDMovieNode* cGUIQDTextGroupNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* c = new cGUIQDTextGroupNode();
    CopyNameTo(*c);
    c->parentModelNode = parent;
    c->rectangleName = rectangleName;
    c->fontName = fontName;
    c->fontIndex = fontIndex;
    c->MaterialIndex = MaterialIndex;
    c->resources = resources;
    // The copy is passed as the parent, so cloned sub texts refer to the new group and not to this
    // one.
    CloneChildrenTo(*c, c);
    return c;
}

// Looks up the rectangle and material once for the whole group. Both must be set before the
// children are activated, as each sub text reads them from here. A missing rectangle is not logged
// at this point; the sub texts do that.
void cGUIQDTextGroupNode::Activate(cGUIResourceSet& set, Qd::Fp::RenderList* renderList)
{
    flags |= kActive;
    if (!resources)
        resources = &set;
    rectangle = nullptr;
    Qd::Fp::Space* s =
        parentModelNode && !rectangleName.isNull() ? parentModelNode->FindModelNode(rectangleName.getPureString()) : nullptr;
    rectangle = dynamic_cast<Qd::Fp::Transformable_MaxRectangle*>(s);
    textMaterial = set.TextMaterial(MaterialIndex);
    for (cGUIQDMovieNode* c : children)
        c->Activate(set, renderList);
    // Cleared so that the first SyncTransforms updates every sub text, even when the parent is
    // already in step.
    groupSynchronised = 0;
}

// The flag tells the sub texts whether they may skip their update. When the parent model is out of
// step it drops to 0, the children copy the rectangle's matrix, and it returns to 1. On later
// frames with the parent in step it stays 1 and the children do nothing. Setting it before the
// loop would make them skip the update they need.
void cGUIQDTextGroupNode::SyncTransforms()
{
    if (!parentInStep(parentModelNode))
        groupSynchronised = 0;
    for (cGUIQDMovieNode* c : children)
        c->SyncTransforms();
    groupSynchronised = 1;
}

void cGUIQDTextGroupNode::Deactivate(cGUIResourceSet& set, Qd::Fp::RenderList* renderList)
{
    rectangle = nullptr;
    // Each sub text holds its own rectangle pointer and clears it itself, so dropping the group's
    // pointer first does no harm.
    for (cGUIQDMovieNode* c : children)
        c->Deactivate(set, renderList);
    flags &= static_cast<Qd::u16>(~kActive);
}

// Passes the state on to the children and leaves the group's own shown flag alone. Children with
// kConfigHidden are passed over, so showing the group does not reveal them.
void cGUIQDTextGroupNode::SetVisible(bool visible)
{
    for (cGUIQDMovieNode* c : children)
        if (!(c->flags & kConfigHidden))
            c->SetVisible(visible);
}

cClassRTIBase* cGUIQDSubTextNode::GetStaticClassRTI() { return &g_subTextRti; }
cClassRTIBase* cGUIQDSubTextNode::GetClassRTI() const { return &g_subTextRti; }

void cGUIQDSubTextNode::RegisterRTI(tClassRTI& rti)
{
    using C = cGUIQDSubTextNode;
    rti.AddProperty(new tManualRTIProperty<C, float>("OffsetX", &C::SetOffsetX));
    rti.AddProperty(new tManualRTIProperty<C, float>("OffsetY", &C::SetOffsetY));
    rti.AddProperty(new tManualRTIProperty<C, float>("SizeX", &C::SetSizeX));
    rti.AddProperty(new tManualRTIProperty<C, float>("SizeY", &C::SetSizeY));
}

void cGUIQDSubTextNode::Link(cGUIQDMovieNode* parent, cGUIResourceSet& set)
{
    cGUIQDTextNode::Link(parent, set);
    // The cast gives null when the parent is anything but a text group. GetFont, Activate and
    // InStep each handle that case, and the node then shows nothing.
    group = dynamic_cast<cGUIQDTextGroupNode*>(parent);
    if (!group)
        guiLog("GUI movie: sub text \"" + nodeName(*this) + "\" is not under a text group; it shows no text");
}

cGUIQDMovieNode* cGUIQDSubTextNode::Clone(cGUIQDMovieNode* parent) const
{
    auto* c = new cGUIQDSubTextNode();
    // The material index is left out because the group's is used.
    CopyTextProperties(*c, false);
    c->OffsetX = OffsetX;
    c->OffsetY = OffsetY;
    c->SizeX = SizeX;
    c->SizeY = SizeY;
    c->parentModelNode = parent;
    // Taken from the new parent; copying this node's group would tie the clone to the original
    // group's rectangle and flag.
    c->group = dynamic_cast<cGUIQDTextGroupNode*>(parent);
    c->resources = resources;
    return c;
}

GUI::cGUIBasicFont* cGUIQDSubTextNode::GetFont() const { return group ? group->GetFont() : nullptr; }

void cGUIQDSubTextNode::Activate(cGUIResourceSet& set, Qd::Fp::RenderList* renderList)
{
    Qd::Fp::Transformable_MaxRectangle* r = group ? group->rectangle : nullptr;
    // Called only for its log entry, which names the group: the group's own lookup has already
    // failed without a message, so the result is not used.
    if (group && !r)
        findRectangle(group->parentModelNode, group->rectangleName, *group);
    const float w = r ? r->width : 0.0f, h = r ? r->length : 0.0f;
    // Offsets and sizes are fractions of the group's rectangle, counted from its top left corner.
    // In one of 200 by 100, offsets of 0.25 and 0.25 give left (0.25 - 0.5) * 200 = -50 and top
    // (0.5 - 0.25) * 100 = 25, and a SizeX of 0.5 gives a width of 100. Offsets of 0 and sizes of
    // 1 fill the rectangle as a placed text does.
    ActivateText(set, renderList, r, (OffsetX - 0.5f) * w, (0.5f - OffsetY) * h, SizeX * w, SizeY * h,
                 group ? group->textMaterial : nullptr, group ? group->MaterialIndex : 0);
}

// Replaces the base test, which looks at a parent model node; here the parent is the group, and
// its flag decides. Without a group the answer is false, but SyncTransforms still stops, as there
// is no text object.
bool cGUIQDSubTextNode::InStep() const { return group && group->groupSynchronised; }
