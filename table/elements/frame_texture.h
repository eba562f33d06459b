// Frame-animated texture panels. A "BigyoManager" is one panel: it owns the
// panel's row model and keeps the visible picture and, per picture, the
// mask of played parts (which survive resets and state snapshots). Each
// "Bigyo" is one picture, a row of the model: background frames that run
// while it is shown and one foreground animation per part, started by
// "play". A "Bigyo_Classic" shows its parts on nodes of its own base name.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/target.h"
#include "logic/providers/object_provider.h"

#include <string>

class BigyoRowModel;
class GLBigyo;

class BigyoManager : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Qd::s32 VisibleObj = -2147483647 - 1;
    GLArray<Qd::s32> BigyoStates;
    GLStr geometry_base;
    GLArray<GLBigyo*> pictures;
    // Owned; made when the first picture registers, deleted by detach (or
    // by the destructor when the manager was never attached).
    BigyoRowModel* rowModel = nullptr;

    ~BigyoManager() override;
    void detach() override;
    bool afterSnapshotRead() override;
    void reset() override;

    // From a picture's resource binding: its row, and the arrays grown to it.
    static void registerBigyo(BigyoManager* manager, GLBigyo* picture);
    // What "play" does for part `part` of the picture of row `row`.
    void playPart(Qd::s32 row, Qd::s32 part);
};

GL_OBJECT_PVP(GLObjectPVPBigyoManager, BigyoManager, "BigyoManager");

class GLBigyo : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    BigyoManager* bigyoManager = nullptr;
    GLStr Background_base;
    Qd::s64 Background_frames = 0;
    float Background_FPS = 0.0f;
    GLStr Foreground_base;
    Qd::s64 Foreground_frames = 0;
    float Foreground_FPS = 0.0f;
    Qd::u8 Foreground_looped = 1;
    Qd::s64 Foreground_NumOfParts = 0;
    // Row of the manager's model; -1 until registered (or when refused).
    Qd::s32 row = -1;

    void bindResources() override;
    // Adds this picture's row and its frame textures; -1 (logged) when the
    // picture's frame data could not be animated.
    virtual Qd::s32 registerRow();
    Qd::s32 partCount() const { return static_cast<Qd::s32>(static_cast<Qd::u32>(Foreground_NumOfParts)); }

    void setVisible();
    void ReSet();
    void play(const Qd::s64* n);

protected:
    virtual const GLStr& partBaseName() const;

private:
    // Why the frame data cannot be animated; null when it can.
    const char* frameDataFault() const;
};

class GLBigyoClassic : public GLBigyo {
public:
    static const GLTypeDescriptor* getType();
    GLStr geometry_base;

protected:
    const GLStr& partBaseName() const override { return geometry_base; }
};

// "<base><frame, at least four digits>.qdt".
std::string glBigyoFrameName(const GLStr& base, Qd::s64 frame);
