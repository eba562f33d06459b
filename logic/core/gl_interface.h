// GLInterface: the host interface through which table logic reaches the game
// (clock with pause accounting, texts by key, named game components). The
// base supplies the defaults; the game derives its own. It is also a text
// sink, which the base discards.
#pragma once
#include "engine/io/output_stream.h"
#include "logic/core/gl_map.h"
#include "logic/core/gl_string.h"

#include <deque>
#include <string>

class GLInterface;

// A game component that logic objects find by name.
class GLComponentInterface {
public:
    virtual ~GLComponentInterface() = default;
    virtual GLStr getComponentName() const = 0;
    // Enters the component into the host's map under its own name.
    void registerWith(GLInterface& host);
};

class GLInterface : public Qd::OutputStream {
public:
    GLInterface();
    ~GLInterface() override;

    // ---- Text sink: discards.
    void close() override {}
    Qd::s32 writeSome(const void*, Qd::s32 n) override { return n; }
    void write(const void* data, Qd::s32 n) override { writeSome(data, n); }
    Qd::s64 position() override { return 0; }

    // ---- Host operations.
    virtual void startHook() {}
    virtual void resetPause() { pauseTime = 0.0f; }
    // Adds the pause that began when now() was pauseStart.
    virtual void addPause(float pauseStart) { pauseTime = pauseTime + (now() - pauseStart); }
    // Engine clock in seconds minus the accumulated pauses.
    virtual float now();
    virtual int freeViewControlMethod() { return 2; }
    virtual bool translationAllowed() { return true; }
    virtual void precacheText(Qd::PureString key) {}
    virtual void precacheTextUcs2(Qd::PureUcs2 key) {}
    virtual GLUcs2 text(Qd::PureString key, bool literal);
    virtual GLUcs2 textUcs2(Qd::PureUcs2 key, bool literal);
    virtual GLUcs2 literalText(Qd::PureString key);
    virtual GLUcs2 literalTextUcs2(Qd::PureUcs2 key);
    virtual void dotMatrixStyleChanged(int style) {}

    void addComponent(const GLStr& componentName, GLComponentInterface* component);
    GLComponentInterface* findComponent(const GLStr& componentName);
    // Takes this component's entry under the name out of the map (a
    // component's destructor); another component of the name stays.
    void removeComponent(const GLStr& componentName, GLComponentInterface* component);

    // Keys are views of componentKeys_: the host outlives tables, so its
    // texts never live in the string pool.
    GLMap<GLStr, GLComponentInterface*> components;
    float pauseTime = 0.0f;
    float referenceFrameRate = 60.0f;

private:
    std::deque<std::string> componentKeys_;
};

// The program-wide host interface (null when none is set).
GLInterface* glHost();
void glSetHost(GLInterface* host);
// Closes and deletes the host interface and clears the pointer.
void glHostShutdown();
