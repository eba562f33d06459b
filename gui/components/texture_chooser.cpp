/*
 * Shows a chooser's current option either as a picture on the button plane or as text, and centres
 * it together with the caption. ShowOption decides by the option's ending, fills one display and
 * empties the other, and records the choice in textShown, which LayoutTexts and SetOptionAlpha
 * read. The plane refers to the texture held in the chooser, so it is detached before that texture
 * is released or loaded again.
 */
#include "gui/components/texture_chooser.h"

#include "engine/scene/transformable.h"
#include "gui/framework/movie_nodes.h"
#include "gui/framework/text_layout.h"
#include "gui/framework/text_nodes.h"

#include <cstring>

namespace {

tClassRTI g_textureChooserRti("cGUITextureChooser", &cGUIDefaultChooser::RegisterChooserRTI<cGUITextureChooser>,
                              &rtiCreate<cGUITextureChooser>, &rtiDestroy<cGUITextureChooser>);

constexpr float kMinFontSize = 12.0f;

// Takes a child only if its own search returns itself, which leaves out nodes deeper down.
cGUIQDMovieNode* directChild(cGUIQDMovieNode* parent, const char* name)
{
    if (!parent)
        return nullptr;
    const Qd::PureString n = Qd::qdStringFromText(name);
    for (cGUIQDMovieNode* c : parent->children)
        if (c && c->FindNode(n) == c)
            return c;
    return nullptr;
}

const Qd::Ucs2& emptyText()
{
    // Stands in while there is no parameter holder; being static, it can be returned by reference.
    static const Qd::Ucs2 none;
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    return h ? h->GetEmptyText() : none;
}

} // namespace

cClassRTIBase* cGUITextureChooser::GetStaticClassRTI() { return &g_textureChooserRti; }
cClassRTIBase* cGUITextureChooser::GetClassRTI() const { return &g_textureChooserRti; }

cGUITextureChooser::~cGUITextureChooser()
{
    // The plane must let go of the member texture before it is released and destroyed. A texture
    // given by someone else is left alone.
    if (auto* plane = btn.GetNode<cGUIQDPlaneNode>(); plane && plane->givenTexture == &texture)
        plane->ResetTexture(true);
    texture.Release();
}

void cGUITextureChooser::BindNodes()
{
    cGUIDefaultChooser::BindNodes();
    if (cGUIQDMovieNode* c = directChild(owner.node, "Option"))
        option.Bind(Movie(), c);
    else
        option.Unbind();
}

void cGUITextureChooser::ShowOption()
{
    auto* plane = dynamic_cast<cGUIQDPlaneNode*>(btn.node);
    if (plane && plane->givenTexture == &texture)
        plane->ResetTexture(true);
    texture.Release();
    // The option's text as 8-bit (at most 128 bytes): texture names are
    // plain ASCII file names.
    const Qd::PureUcs2 t = current >= 0 && current < Count() ? options[current].view() : Qd::PureUcs2();
    // Hides the member of the same name inside this method. It gets no terminating zero; n carries
    // the length.
    char name[kNameCapacity];
    Qd::s32 n = 0;
    for (Qd::s32 i = 0; i < t.length && n < kNameCapacity; ++i)
        name[n++] = t.data[i] < 0x80 ? static_cast<char>(t.data[i]) : '?';
    // The match is case-sensitive and needs at least four characters: "cat.qdt" has n = 7 and is
    // compared from index 3. A name whose ending lies past 128 characters is treated as text and
    // shown uncut.
    const bool picture = n >= 4 && std::memcmp(name + n - 4, ".qdt", 4) == 0;
    cRenderableTextObject* text = guiNodeTextObject(option);
    if (picture) {
        textShown = 0;
        texture.Load(Qd::PureString(name, n), true);
        texture.Acquire();
        if (plane) {
            plane->SetTexture(&texture);
            plane->SetVisible(true);
        }
        if (text)
            text->SetText(emptyText().view(), kGuiAlignTop, kGuiAlignLeft);
    } else {
        if (plane)
            plane->ResetTexture(true);
        btn.Hide();
        textShown = 1;
        if (text)
            text->SetText(t, kGuiAlignCentre, kGuiAlignLeft);
    }
    // Comes last because it measures the option text just set and branches on textShown.
    LayoutTexts();
}

// A picture keeps its look; the alpha is for option text.
void cGUITextureChooser::SetOptionAlpha(float alpha)
{
    if (textShown)
        guiSetTextAlpha(option, alpha);
}

void cGUITextureChooser::LayoutTexts()
{
    Qd::Fp::Transformable_MaxRectangle* r = GUI::guiNodeRectangle(name.node);
    cRenderableTextObject* nameText = guiNodeTextObject(name);
    cGUIQDTextNode* node = guiNodeTextNode(name);
    if (!r || !nameText || !node)
        return;
    const float w = r->width;
    const Qd::PureUcs2 caption = guiLookUpText(guiTextNodeId(name)).view();
    const float size = node->FontSize > 0.0f ? node->FontSize : nameText->fontSize;
    // An earlier layout may have narrowed the box, so each one starts again from the full width.
    nameText->boxWidth = w;
    nameText->SetTextFitted(caption, kGuiAlignCentre, kGuiAlignLeft, size, kMinFontSize);
    float n = nameText->Measured().width;
    if (textShown) {
        cRenderableTextObject* optionText = guiNodeTextObject(option);
        const float o = optionText ? optionText->Measured().width : 0.0f;
        // Too wide together, so the caption is fitted again into what the option leaves: w = 4 and
        // o = 1 give it 2.9.
        if (w < n + o + 0.05f) {
            nameText->boxWidth = w - o - 0.1f;
            nameText->SetTextFitted(caption, kGuiAlignCentre, kGuiAlignLeft, size, kMinFontSize);
            n = nameText->Measured().width;
        }
        // Centres the pair around 0, the rectangle's middle. With w = 4 and both texts 1 wide, x
        // is -1.025, the option starts at 0.025 and ends at 1.025.
        const float x = (w - (n + o + 0.05f)) * 0.5f - w * 0.5f;
        captionOffset = x;
        nameText->offsetX = x;
        nameText->UpdateTransform(r->getWorldMatrix());
        if (optionText) {
            optionText->offsetX = x + n + 0.05f;
            optionText->UpdateTransform(r->getWorldMatrix());
        }
        return;
    }
    // The same centring with the fixed picture width: w = 4 and n = 1 give u = -0.82 and a picture
    // middle of 0.5.
    const float u = (w - n - kPictureWidth) * 0.5f - w * 0.5f;
    captionOffset = u;
    pictureOffset = u + n + kPictureWidth * 0.5f;
    if (auto* plane = btn.GetNode<cGUIQDPlaneNode>(); plane && plane->object) {
        if (auto* placed = dynamic_cast<Qd::Fp::Transformable*>(plane->object)) {
            // Starting from the caption's matrix each time keeps the shift from adding up over
            // repeated layouts.
            Qd::Matrix_float m = r->getLocalMatrix();
            m.m[3][0] += pictureOffset;
            placed->setLocalMatrix(m);
        }
    }
    nameText->offsetX = u;
    nameText->UpdateTransform(r->getWorldMatrix());
}
