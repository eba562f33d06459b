// Text objects: a UCS-2 text drawn as a mesh of textured glyph quads in the
// GUI scene. The object lays its text out in the GUI's shared layout buffer
// (fitted to its box when asked), keeps the mesh in the three ring copies
// of a dynamic renderable, and remembers its last call so that a device
// loss can drop the device buffers and the restore can rebuild the mesh.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/string.h"
#include "engine/core/types.h"
#include "gui/framework/resources.h"
#include "gui/framework/text_layout.h"

#include <vector>

namespace Qd {
class EffectMaterial;
class RenderDevice;
class SimpleDynamicRenderable;
namespace Fp {
class Space;
}
} // namespace Qd

namespace GUI {
class cGUIBasicFont;
}

// One mesh vertex: position (z always 0) and texture coordinate.
struct cGUITextVertex {
    float x, y, z, u, v;
};

class cRenderableTextObject : public cGUIManagedGraphicsResource {
public:
    enum Kind : Qd::u8 { KindPlain = 0, KindFitted = 1, KindSingleLine = 2, KindContour = 3, KindNone = 255 };
    enum Options : Qd::u16 { Remembered = 1, Inline = 2, Ellipsis = 4, PrefixGlyph = 8 };
    static constexpr Qd::s32 kMaxVertices = 6400;
    static constexpr Qd::s32 kMaxIndices = 9600;
    static constexpr Qd::s32 kInlineText = 99;
    static constexpr Qd::s32 kSingleLineCapacity = 260;
    static constexpr Qd::s32 kBulletedCapacity = 2048;
    static constexpr Qd::s32 kMaxBullets = 100;
    // Fitting tries sizes from the maximum down; a larger maximum (outside
    // data) is taken as this one, which bounds the sizes tried.
    static constexpr float kMaxFitSize = 1024.0f;
    static constexpr Qd::u16 kEllipsis = 0x2026;
    static constexpr Qd::u16 kPrefixGlyph = 0x265C;

    cRenderableTextObject(Qd::s32 materialLibraryIndex = -1, bool large = false);
    ~cRenderableTextObject() override;

    // Makes the object's own material from the source once (later calls
    // copy the source's sort priority), sizes the mesh for 80 vertices and
    // 120 indices and empties it.
    void PrepareMaterial(Qd::EffectMaterial* source);
    // Prepares, then binds font and size, placed in the scene node's frame;
    // planeWidth and planeHeight are the size of the node's plane (the fades).
    void Bind(Qd::EffectMaterial* source, GUI::cGUIBasicFont* font, Qd::Fp::Space* node, float planeWidth,
              float planeHeight, float fontSize, bool pixelCorrection);
    // The box as fractions of the plane, its centre at (rx, ry) from the
    // plane's top-left corner.
    void BindRelative(float sx, float sy, float rx, float ry, Qd::EffectMaterial* source, GUI::cGUIBasicFont* font,
                      Qd::Fp::Space* node, float planeWidth, float planeHeight, float fontSize, bool pixelCorrection);

    void SetText(Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal);
    void SetTextFitted(Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal, float maxSize, float minSize);
    void SetTextSingleLine(Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal, float maxSize, float minSize,
                           bool allowEllipsis, bool prefixGlyph);
    void SetTextToContour(Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal,
                          const std::vector<cGUIContourPoint>& contour);
    void SetTextBulleted(Qd::PureUcs2 prefix, Qd::PureUcs2 text, Qd::s32 vertical);

    void UpdateTransform(const Qd::Matrix_float& parentWorld);
    void SetColor(float red, float green, float blue);
    void SetAlpha(float alpha);
    float GetAlpha() const;
    void SetFade(float planeWidth, float planeHeight);
    void SetVisible(bool visible);
    void ReleaseMesh();

    // Managed resource.
    void AddToRenderList(void* renderList) override;
    void RemoveFromRenderList(void* renderList) override;
    // The third hook: texture unbound, mesh released, no longer in use.
    void Hook() override { Clear(); }
    void Clear();
    void OnRestore(Qd::RenderDevice& device) override;
    void OnLose(Qd::RenderDevice& device) override;

    Qd::SimpleDynamicRenderable& Renderable() const { return *m_renderable; }
    Qd::EffectMaterial* Material() const { return m_material; }
    const cGUIMeasuredRect& Measured() const { return measured; }
    // The last mesh built (what was copied to the device).
    const std::vector<cGUITextVertex>& MeshVertices() const { return m_vertices; }
    const std::vector<Qd::u16>& MeshIndices() const { return m_indices; }
    bool IsVisible() const;
    // Whether a device copy of the mesh exists.
    bool HasDeviceBuffers() const { return m_device != nullptr; }

    Qd::u8 prepared = 0;
    Qd::u8 attached = 0;
    GUI::cGUIBasicFont* font = nullptr;
    float fontSize = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    float boxWidth = 0.0f;
    float boxHeight = 0.0f;
    Qd::u8 pixelCorrection = 0;
    Qd::s16 vertexCapacity = 80;
    Qd::s16 indexCapacity = 120;
    Qd::u8 laidOut = 0;
    cGUIMeasuredRect measured;
    // The remembered call.
    std::vector<Qd::u16> rememberedText;
    std::vector<Qd::u16> rememberedPrefix; // at most 5
    Qd::u8 kind = KindNone;
    Qd::u8 replaying = 0;
    Qd::u16 options = 0;
    Qd::u8 verticalMode = 0;
    Qd::u8 horizontalMode = 0;
    float minSize = 0.0f;
    float maxSize = 0.0f;
    std::vector<cGUIContourPoint> contour;
    Qd::s32 materialLibraryIndex = -1;
    Qd::u8 large = 0;
    // Taken from the resource set's pool.
    Qd::u8 inUse = 0;
    // The parameter indices of the material (-1: the material lacks it).
    Qd::s32 alphaIndex = -1;
    Qd::s32 colorIndex = -1;
    Qd::s32 fadeHorizontalIndex = -1;
    Qd::s32 fadeVerticalIndex = -1;

private:
    void Remember(Qd::u8 kind, Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal);
    void Finish(Qd::u8 kind, Qd::PureUcs2 text, Qd::s32 vertical, Qd::s32 horizontal);
    void BuildMesh();
    void EnsureCapacity(Qd::s32 vertices, Qd::s32 indices);
    void CreateBuffers(Qd::RenderDevice& device);
    void ReleaseBuffers();
    void BindTexture(GUI::cGUIBasicFont* font);
    void Show();
    bool Fits(const cGUIMeasuredRect& m) const;
    void LayOut(Qd::PureUcs2 text, float size, float boxWidth, float multiplier);

    Qd::SimpleDynamicRenderable* m_renderable = nullptr; // counted
    Qd::EffectMaterial* m_material = nullptr;            // counted
    Qd::RenderDevice* m_device = nullptr;                // where the buffers are
    std::vector<cGUITextVertex> m_vertices;
    std::vector<Qd::u16> m_indices;
    std::vector<Qd::u16> m_work; // the fitted texts' working copies
    // Scratch kept with its capacity, so that a text set again allocates
    // nothing: the next working copy, the bullets' places, the replay's text.
    std::vector<Qd::u16> m_scratch;
    std::vector<Qd::s32> m_bullets;
    std::vector<Qd::u16> m_replayText;
};
