/*
 * Holds the program-wide host pointer and the host's default behaviour: a clock without pauses,
 * texts that are simply their widened keys, and a name map of components. Components enter through
 * registerWith() and are looked up by findComponent(). The map's keys are views of strings the
 * host itself keeps.
 */
#include "logic/core/gl_interface.h"

#include "engine/core/clock.h"

namespace {
GLInterface* currentHost = nullptr;
}

GLInterface* glHost() { return currentHost; }
void glSetHost(GLInterface* host) { currentHost = host; }
void glHostShutdown() {
    if (!currentHost)
        return;
    GLInterface* h = currentHost;
    // The pointer is cleared first, so glHost() already returns null to code that runs during
    // close() or the destructor.
    currentHost = nullptr;
    h->close();
    delete h;
}

void GLComponentInterface::registerWith(GLInterface& host) { host.addComponent(getComponentName(), this); }

GLInterface::GLInterface() = default;

GLInterface::~GLInterface() {
    // componentKeys_ is declared after components and so is destroyed before it. Emptying the map
    // here leaves no key viewing freed text.
    for (Qd::s32 i = 0; i < components.count(); ++i)
        components.at(i).key.clear();
    components.release();
}

float GLInterface::now() {
    // 16777216 is 2^24, the clock units in one second: a reading of 50331648 with a pauseTime of
    // 0.5 gives 2.5.
    return static_cast<float>(Qd::qdGetTime()) * (1.0f / 16777216.0f) - pauseTime;
}

GLUcs2 GLInterface::text(Qd::PureString key, bool) {
    GLUcs2 s;
    s.assignChars(key.data, key.length);
    return s;
}

GLUcs2 GLInterface::textUcs2(Qd::PureUcs2 key, bool) {
    GLUcs2 s;
    s.assign(key.data, key.length);
    return s;
}

GLUcs2 GLInterface::literalText(Qd::PureString key) { return text(key, true); }
GLUcs2 GLInterface::literalTextUcs2(Qd::PureUcs2 key) { return textUcs2(key, true); }

void GLInterface::addComponent(const GLStr& componentName, GLComponentInterface* component) {
    // A deque does not relocate existing strings when one is added at the end, so the views in
    // older keys stay valid.
    const std::string& kept = componentKeys_.emplace_back(componentName.text, static_cast<size_t>(componentName.length));
    components.insert(GLStr::fromTextRange(kept.data(), static_cast<Qd::s32>(kept.size())), component);
}

void GLInterface::removeComponent(const GLStr& componentName, GLComponentInterface* component) {
    // Only the map entry goes; the key's text stays in componentKeys_ until the host is destroyed.
    components.erase(componentName, component);
}

GLComponentInterface* GLInterface::findComponent(const GLStr& componentName) {
    GLComponentInterface** c = components.find(componentName);
    return c ? *c : nullptr;
}
