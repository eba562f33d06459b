// A plane whose texture changes behind an out/in animation: the old
// texture plays "out", the plane falls back to its default while the new
// one loads, then the new one plays "in".
#pragma once
#include "gui/framework/component.h"
#include "gui/framework/texture.h"

#include <string>

class cAnimatedPlaneComponent : public cBasicGUIComponent {
public:
    enum Phase : Qd::s32 { PhaseIdle = 0, PhaseOut = 1, PhaseLoading = 2, PhaseIn = 3 };
    static constexpr size_t kMaxName = 1024;

    cAnimatedPlaneComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    ~cAnimatedPlaneComponent() override;
    void OnGroupStart() override { Rebind(); }
    void Rebind() override;
    void Activate() override;
    void Update(float dt) override;
    void Deactivate() override { flags &= ~static_cast<Qd::u32>(Active); }
    void Stop() override;

    // The texture named by the two parts joined; nothing when it is the
    // name shown already. A name past 1024 bytes is refused (logged).
    void SetTextureName(Qd::PureString first, Qd::PureString second);
    // Texture data built by code (null: the plane's default texture).
    void SetTexture(cGUIQDTextureData* data);

    cGUIQDMovieNodeOwner anim, plane;
    cGUIQDTexture shown, pending;
    std::string pendingName;
    bool nameToLoad = false;
    Qd::s32 phase = PhaseIdle;

private:
    void PlayClip(const char* name, bool atEnd);
    bool ClipPlaying() const;
    void Show(cGUIQDTexture* texture);
};
