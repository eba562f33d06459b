// The movie nodes that show text: a static text (a text id of the text
// lists, laid out once at activation), a dynamic text (written by code),
// and a text group whose sub texts share its rectangle and font, each
// taking a fraction of it. A text node takes a pooled text object of the
// GUI resource set while it is active and places it in a rectangle object
// of its model.
#pragma once
#include "engine/core/interned_string.h"
#include "gui/framework/movie.h"

#include <string>

class cRenderableTextObject;
namespace GUI {
class cGUIBasicFont;
}

class cGUIQDTextNode : public cGUIQDMovieNode {
public:
    cGUIQDTextNode() : cGUIQDMovieNode(kTextKind, kShown) {}
    ~cGUIQDTextNode() override;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    // The properties every text node has.
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parent, cGUIResourceSet& resources) override;
    void Prepare() override {}
    void Update(float) override {}
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    bool GetTextNodeParts(cGUIQDTextNodeParts& parts) override;
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }

    virtual GUI::cGUIBasicFont* GetFont() const = 0;
    void SetColor(Qd::s32 rgb) { Color = rgb; }
    void SetSelectionColor(Qd::s32 rgb) { SelectionColor = rgb; }
    // 0xRRGGBB as three floats of 0..1 (-1 gives white).
    void GetColorRGB(float out[3]) const;
    void GetSelectionColorRGB(float out[3]) const;

    float FontSize = -1.0f;
    Qd::s16 RenderPriority = -1;
    Qd::s8 VAlign = 0;
    Qd::s8 HAlign = 0;
    float Alpha = 0.5f;
    float SelectionAlpha = -1.0f;
    bool ToUpperCase = false;
    bool Large = true;
    bool CorrectPixels = false;
    Qd::s8 MaterialIndex = 0;
    Qd::s32 Color = -1;
    Qd::s32 SelectionColor = -1;

    cRenderableTextObject* textObject = nullptr; // pooled, while active
    Qd::Fp::Transformable_MaxRectangle* rectangle = nullptr;
    Qd::s32 rememberedPriority = 0;
    cGUIQDMovieNode* parentModelNode = nullptr;
    cGUIResourceSet* resources = nullptr;

protected:
    // The set-up at activation: the text object from the pool, bound in the
    // box (left, top, width, height in the rectangle's plane, centre origin,
    // y up), its text, alpha, colour, priority, render list and visibility.
    void ActivateText(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList,
                      Qd::Fp::Transformable_MaxRectangle* rect, float left, float top, float width, float height,
                      Qd::EffectMaterial* material, Qd::s8 poolMaterial);
    virtual void SetKindText() {}
    // Whether transforms are already in step this frame.
    virtual bool InStep() const;
    void CopyTextProperties(cGUIQDTextNode& copy, bool withMaterialIndex) const;

    Qd::Fp::RenderList* m_renderList = nullptr;
};

// A text node with its own rectangle and font.
class cGUIQDPlacedTextNode : public cGUIQDTextNode {
public:
    GUI::cGUIBasicFont* GetFont() const override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Link(cGUIQDMovieNode* parent, cGUIResourceSet& resources) override;
    void SetRectangle(Qd::PureString name) { rectangleName.assign(name); }
    void SetFont(Qd::PureString name);

    Qd::InternedString rectangleName;
    std::string fontName;
    Qd::s32 fontIndex = 0;

protected:
    void CopyPlacement(cGUIQDPlacedTextNode& copy) const;
};

class cGUIQDStaticTextNode : public cGUIQDPlacedTextNode {
public:
    static constexpr Qd::s32 kUpperCapacity = 256;
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parent) const override;
    void SetText(Qd::PureString id) { textId.assign(id); }

    Qd::InternedString textId;

protected:
    void SetKindText() override;
};

class cGUIQDDynamicTextNode : public cGUIQDPlacedTextNode {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parent) const override;

protected:
    void SetKindText() override;
};

class cGUIQDTextGroupNode : public cGUIQDMovieNode {
public:
    cGUIQDTextGroupNode() : cGUIQDMovieNode(kTextGroupKind, kShown) {}
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parent, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parent) const override;
    void Prepare() override {}
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void Update(float) override {}
    void SyncTransforms() override;
    void Deactivate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    void SetVisible(bool visible) override;
    cGUIQDMovieNode* GetParentModelNode() const override { return parentModelNode; }
    void SetParentModelNode(cGUIQDMovieNode* n) override { parentModelNode = n; }
    void SetRectangle(Qd::PureString name) { rectangleName.assign(name); }
    void SetFont(Qd::PureString name);
    GUI::cGUIBasicFont* GetFont() const;

    Qd::s8 MaterialIndex = 0;
    cGUIQDMovieNode* parentModelNode = nullptr;
    Qd::InternedString rectangleName;
    std::string fontName;
    Qd::s32 fontIndex = 0;
    Qd::Fp::Transformable_MaxRectangle* rectangle = nullptr;
    Qd::EffectMaterial* textMaterial = nullptr;
    Qd::u8 groupSynchronised = 0;
    cGUIResourceSet* resources = nullptr;
};

class cGUIQDSubTextNode : public cGUIQDTextNode {
public:
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();
    static void RegisterRTI(tClassRTI& rti);

    void Link(cGUIQDMovieNode* parent, cGUIResourceSet& resources) override;
    cGUIQDMovieNode* Clone(cGUIQDMovieNode* parent) const override;
    void Activate(cGUIResourceSet& resources, Qd::Fp::RenderList* renderList) override;
    GUI::cGUIBasicFont* GetFont() const override;
    void SetOffsetX(float v) { OffsetX = v; }
    void SetOffsetY(float v) { OffsetY = v; }
    void SetSizeX(float v) { SizeX = v; }
    void SetSizeY(float v) { SizeY = v; }

    // Fractions of the group's rectangle; the whole of it unless configured.
    float OffsetX = 0.0f;
    float OffsetY = 0.0f;
    float SizeX = 1.0f;
    float SizeY = 1.0f;
    cGUIQDTextGroupNode* group = nullptr;

protected:
    bool InStep() const override;
};
