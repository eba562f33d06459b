// The picture of a GUI scene kept while nothing in it changes. A menu at
// rest draws the same stacked full-screen layers frame after frame; once
// three frames in a row drew the same scene, the back buffer's colour is
// copied into a screen-size surface, and the following frames whose scene is
// still the same copy that picture back (one point-filtered 1:1 copy, no
// blending) instead of drawing the scene.
//
// The depth is not kept (copying the depth and stencil costs more than the
// scene): after a copy the depth buffer holds its clear. Everything the GUI
// draws after its scene clears the depth first (message boxes, the snap
// layer, the cursor); a draw that does not is caught by the render passes,
// which then stop using the picture.
//
// "The same" is exact: a description of everything a draw of the list reads
// (camera, viewport, the clear under it, each entry's visibility, world
// matrix, surfaces, material parameters and textures, text geometry, the GUI's
// content generation) is compared byte for byte with the held one. Anything
// the description cannot vouch for (a renderable of another kind, a material
// parameter bound to a node or light, lights) makes the scene uncacheable.
//
// A scene where something moves every frame (a sliding logo, a carousel)
// keeps its static prefix instead: the longest leading run of the sorted
// draws whose descriptions stayed the same for three frames is drawn, its
// picture taken, and the rest drawn over it; the following frames whose
// prefix is still the held one copy the picture and draw only the rest. The rest is
// drawn over a depth holding its clear, which gives the full draw's picture
// only when none of it would have failed the depth test against the kept
// prefix: every draw here is a flat plane facing the camera (its depth is its
// placement's), and each later one is nearer than or as near as every kept
// one it may share a pixel with. Otherwise the scene is drawn whole.
#pragma once
#include "engine/core/types.h"
#include "engine/core/vector.h"
#include "engine/render/device_reset.h"

#include <memory>
#include <vector>

namespace Qd {
class RenderContext;
class RenderDevice;
class GpuSurface;
namespace Fp {
class Camera;
class RenderList;
} // namespace Fp
} // namespace Qd

namespace GUI {

class cGUISceneCache : public Qd::DeviceObjectOwner {
public:
    cGUISceneCache() = default;
    ~cGUISceneCache() override = default;
    cGUISceneCache(const cGUISceneCache&) = delete;
    cGUISceneCache& operator=(const cGUISceneCache&) = delete;

    // What a draw of the list with the context's camera would read over a
    // back buffer cleared to `base`, written into out; false when the scene
    // cannot be vouched for (then it is always drawn).
    static bool Describe(Qd::Fp::RenderList& list, const Qd::RenderContext& context, Qd::u32 passSelector,
                         Qd::u32 base, Qd::u32 contentGeneration, std::vector<Qd::u8>& out);

    // One pass: the copy when the description is the held one (true), else
    // false and the caller draws, then calls Drawn.
    bool TryCopy(Qd::RenderDevice& device, const std::vector<Qd::u8>* description);
    // After the caller drew a scene of this description (null: one that
    // cannot be cached): the second identical frame in a row is kept.
    void Drawn(Qd::RenderDevice& device, const std::vector<Qd::u8>* description);
    // The held picture and the last descriptions forgotten (the surface kept).
    void Invalidate();
    // The surface goes (device reset, resize, the display's end).
    void Release();

    // ---- The kept prefix, over a list prepared (sorted) for this frame.
    enum class Prefix { None, Copy, Capture };
    // What to do this frame and the count of leading draws kept (split).
    Prefix PlanPrefix(Qd::Fp::RenderList& list, Qd::RenderContext& context, Qd::u32 passSelector, Qd::u32 base,
                      Qd::u32 contentGeneration, Qd::s32& split);
    // Copy: the kept prefix's picture onto the back buffer (false: draw it all).
    bool CopyPrefix(Qd::RenderDevice& device);
    // Capture: after the caller drew the first split draws, their picture
    // is kept (false when it could not be).
    bool CapturePrefix(Qd::RenderDevice& device, Qd::s32 split);
    // The end of a frame that planned: its descriptions become the last ones.
    void EndPrefixFrame();
    bool HoldsPrefix() const { return m_prefixHeld; }
    Qd::s32 KeptDraws() const { return m_prefixHeld ? m_keptCount : 0; }

    void releaseDeviceObjects(Qd::RenderDevice& device) override;
    void createDeviceObjects(Qd::RenderDevice&) override {}

    bool Holds() const { return m_held; }
    // Frames copied from the picture, pictures taken (tests and statistics).
    Qd::s32 Copies() const { return m_copies; }
    Qd::s32 Captures() const { return m_captures; }
    // A scratch buffer for descriptions, kept from frame to frame.
    std::vector<Qd::u8>& Scratch() { return m_current; }

    static constexpr Qd::s32 kAlikeToKeep = 3;

private:
    bool Capture(Qd::RenderDevice& device);
    bool CopyPicture(Qd::RenderDevice& device);
    bool EnsureSurface(Qd::RenderDevice& device, Qd::GpuSurface* colour);

    // The draws' descriptions: a header (what all of them read), then one
    // chunk per sorted draw (ends: where each ends); depth per draw.
    struct DrawDepth {
        bool flat = false;
        float viewZ = 0.0f;
        double depth = 0.0;
        // Where on the screen it can draw (the unit square), when known.
        bool bounded = false;
        double screen[4] = {0, 0, 0, 0};
    };
    struct Draws {
        std::vector<Qd::u8> bytes;
        std::vector<Qd::s32> ends;
        std::vector<DrawDepth> depth;
        Qd::s32 header = 0;
        bool valid = false;
        Qd::s32 count() const { return static_cast<Qd::s32>(ends.size()); }
        bool sameHeader(const Draws& o) const;
        bool sameDraw(const Draws& o, Qd::s32 i) const;
    };
    bool DescribeDraws(Qd::Fp::RenderList& list, const Qd::RenderContext& context, Qd::u32 passSelector,
                       Qd::u32 base, Qd::u32 contentGeneration, Draws& out);
    bool DepthAllows(Qd::s32 split) const;
    bool MatchesKept() const;

    Draws m_draws, m_lastDraws, m_kept;
    std::vector<Qd::Point3_float> m_positions;
    Qd::s32 m_keptCount = 0, m_stablePrefix = 0, m_stableFrames = 0;
    bool m_prefixHeld = false;

    std::vector<Qd::u8> m_current, m_previous, m_heldDescription;
    bool m_previousValid = false;
    Qd::s32 m_alike = 0;
    bool m_held = false;
    bool m_failed = false;
    Qd::RenderDevice* m_device = nullptr;
    std::unique_ptr<Qd::GpuSurface> m_colour;
    Qd::s32 m_copies = 0, m_captures = 0;
};

} // namespace GUI
