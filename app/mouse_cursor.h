// The game's own mouse cursor: a small model ("data_steam/gui.qdp|mouse.qdm")
// holding a perspective camera as its first node and a node named "cursor".
// Each step the cursor node is moved, in that camera's view, to the mouse
// position at its own depth and turned with the screen; it is drawn on top
// of the frame through a camera of its own while no screen hides it.
// Main thread only.
#pragma once
#include "engine/core/matrix.h"
#include "engine/core/types.h"
#include "engine/scene/camera.h"
#include "engine/scene/model/model.h"
#include "engine/scene/model/render_list.h"
#include <string>
#include <string_view>

namespace Qd {

class RenderContext;
class RenderDevice;

class MouseCursor {
public:
    MouseCursor() = default;
    ~MouseCursor();
    MouseCursor(const MouseCursor&) = delete;
    MouseCursor& operator=(const MouseCursor&) = delete;

    // Reads the model through the engine's file system; false with the
    // reason in lastError() when it cannot be read.
    bool load(std::string_view path);
    // Puts the model's renderables in the render list, finds "cursor" and
    // keeps its local matrix. A model whose first node is not a perspective
    // camera, or without a "cursor" node, is refused (false, lastError()):
    // the cursor then neither moves nor draws.
    bool finishLoad();
    // x and y: the mouse as fractions of the client area (0 left/top, 1
    // right/bottom); aspect: width / height; turn: the screen's quarter
    // turns 0..3.
    void update(float x, float y, float aspect, s32 turn);
    // Sets the cursor camera (or the override camera) on the context and
    // draws the model.
    void draw(RenderContext& context);
    // Draws only while the cursor hide count is 0; true when it drew.
    bool drawUnlessHidden(RenderContext& context, s32 hideCount);
    // Replaces the cursor camera for drawing (null: the cursor camera again).
    void setOverrideCamera(Fp::Camera* camera, s32 modelNodeIndex);

    void createDeviceObjects(RenderDevice& device);
    void releaseDeviceObjects(RenderDevice& device);
    void unload();

    bool ready() const { return m_cursor != nullptr; }
    const std::string& path() const { return m_path; }
    const std::string& lastError() const { return m_error; }
    Fp::Model& model() { return m_model; }
    Fp::PerspectiveCamera& camera() { return m_camera; }
    Fp::Transformable* cursorNode() const { return m_cursor; }
    const Matrix_float& loadedLocal() const { return m_local; }

private:
    Fp::PerspectiveCamera* modelCamera() const;

    std::string m_path;
    std::string m_error;
    Fp::Model m_model;
    Fp::RenderList m_list;
    Fp::PerspectiveCamera m_camera;
    Fp::Camera* m_override = nullptr;
    s32 m_overrideIndex = -1;
    Fp::Transformable* m_cursor = nullptr;
    Matrix_float m_local;
    // The model camera's eight projection values, copied each step.
    float m_projection[8] = {};
};

// The one cursor of the program.
MouseCursor& appMouseCursor();

class GlRenderer;

// The package path of the game's cursor model.
inline constexpr char kMouseCursorModel[] = "data_steam/gui.qdp|mouse.qdm";

// The program's cursor on the game's renderer. Bind: once the render device
// exists, loads the cursor model through the game's file system, loads the
// pending textures, finishes the set-up and creates the model's device
// objects; the cursor's device objects then follow the device's resets. A
// model that cannot be read is logged and the game runs without a cursor.
bool appBindMouseCursor(GlRenderer& renderer);
// Each frame before the scene ends: the cursor follows the window's mouse
// (the mouse position over the client size, the back buffer's aspect, the
// turn (4 - rotation) mod 4) and is drawn while the cursor hide count is 0
// and the mouse was the last input (a key or a pad button hides it until
// the mouse moves again). True when it drew.
bool appDrawMouseCursor(GlRenderer& renderer);
// Whether the mouse was the last input, as of the last drawn frame.
bool appPointerInUse();
// Before the device goes: the device objects released, the model unloaded.
void appReleaseMouseCursor(GlRenderer& renderer);

} // namespace Qd
