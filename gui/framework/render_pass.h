// The GUI's render passes on the program's display: a pass starts on the
// display manager's scene target with the full back buffer as viewport and
// the depth or colour cleared as its flags ask; a GUI scene (a render list
// with its camera) is drawn through the display's render context; the
// post-processing hand-over follows a pass that drew into the scene target.
// Without a display (headless runs, the recording device's tests that do
// not give one) nothing is drawn and the passes are only counted.
#pragma once
#include "engine/core/types.h"

namespace Qd {
class DisplayManager;
namespace Fp {
class Camera;
class RenderList;
} // namespace Fp
} // namespace Qd

namespace GUI {

struct cGUISceneContext;

// Render pass flags of guiBeginRenderPass.
enum : Qd::u32 {
    kGUIPassKeepViewport = 0x200,
    kGUIPassClearDepth = 0x1000,
    kGUIPassClearColour = 0x4000,
};

// The display the passes draw on (not owned; null: none).
void guiSetRenderDisplay(Qd::DisplayManager* display);
Qd::DisplayManager* guiRenderDisplay();
// The display's clear colour (ARGB), as the renderer last set it.
void guiSetRenderClearColour(Qd::u32 argb);
Qd::u32 guiRenderClearColour();
// Clears the current target to the clear colour and depth 1.0 (the depth
// only when the device has a depth buffer); false without a display.
bool guiClearTarget();
// Clears the current target's depth to 1.0 (a layer drawn over everything
// before it); false without a display or a depth buffer.
bool guiClearDepth();

void guiBeginRenderPass(Qd::u32 flags);
// The back buffer's colour was cleared to argb by other means (the table's
// clear under a pause screen that hides it) and nothing has drawn since.
void guiNoteTargetCleared(Qd::u32 argb);
// The back buffer is to hold a picture its caller keeps (its colour; the
// depth as cleared), noted as a clear to argb: put(user) copies it there
// before the GUI draws, clears or selects another target over it, unless the
// GUI scene's own kept picture is copied over the whole back buffer first.
// guiPutTargetPicture does a put still waiting (the frame's end); a put
// must leave the camera, viewport and depth as it found them.
void guiNoteTargetPicture(Qd::u32 argb, void (*put)(void* user), void* user);
void guiPutTargetPicture();
// A put of this user's still waiting is forgotten (its picture went).
void guiForgetTargetPicture(void* user);
// Something the GUI scene shows changed where its nodes and materials do
// not tell (a text's geometry rewritten, a texture's pixels replaced).
void guiNoteSceneContentChanged();
Qd::u32 guiSceneContentGeneration();
// The scene's camera (its explicit one, else its list's selected camera,
// else the list's first) onto the render context, then the list is drawn
// with the pass selector. False when nothing could be drawn. Over a back
// buffer cleared (colour and depth) in this frame with nothing drawn since,
// a scene at rest is copied from the picture the cache kept of it; the depth
// then stays as cleared, and a GUI draw after it that does not clear the
// depth first ends the use of the picture (logged once).
bool guiDrawScene(const cGUISceneContext& scene, Qd::u32 passSelector);
bool guiDrawList(Qd::Fp::RenderList& list, Qd::Fp::Camera* camera, Qd::u32 passSelector);
// The post-processing of the scene target, when a pass since the last call
// drew into it (a pass over a table drawn to the back buffer keeps its
// viewport and selects nothing).
void guiApplyPostProcess();

// Counters for tests: passes begun, scenes drawn, lists with entries drawn.
struct sGUIRenderStats {
    Qd::s32 passes = 0;
    Qd::s32 scenes = 0;
    Qd::s32 drawnEntries = 0;
    Qd::u32 lastFlags = 0;
    // Scenes copied from the kept picture, and pictures kept.
    Qd::s32 sceneCopies = 0;
    Qd::s32 sceneCaptures = 0;
    // Of the copies, those of a scene's static prefix (its rest drawn).
    Qd::s32 prefixCopies = 0;
    // Opaque draws moved into the leading front-to-back run.
    Qd::s32 hoistedDraws = 0;

    bool operator==(const sGUIRenderStats&) const = default;
};
const sGUIRenderStats& guiRenderStats();
void guiResetRenderStats();
// The kept scene picture and its surface dropped (tests; a display change
// does it too).
void guiReleaseSceneCache();
// Every value the passes keep back to a new process's (the scene picture
// released; the counters, switches, clears, pending picture and content
// generation as at the start): a second run in the process starts as the
// first did. The display stays: its renderer sets and clears it.
void guiResetRenderPasses();
// Whether scenes at rest may be copied from their picture (on by default;
// off draws every scene, for comparisons).
void guiEnableSceneCache(bool on);
// Whether opaque draws sorted after blended ones may join the leading
// front-to-back run where that is the same picture (on by default; off
// keeps the sorted order, for comparisons).
void guiEnableOpaqueHoist(bool on);

} // namespace GUI
