// The basic component: a GUI component bound to a node of a GUI movie by a
// dotted path (kept, so the binding survives a new movie) or directly. The
// navigable components derive from it in gui/components.
#pragma once
#include "gui/framework/gui.h"
#include "gui/framework/movie.h"
#include "gui/framework/navigation.h"
#include "gui/framework/touch_handlers.h"

#include <string>

class cBasicGUIComponent : public GUI::cGUIComponent {
public:
    static constexpr Qd::u32 Focused = 0x10;
    static constexpr Qd::u32 Focusable = 0x20;

    cBasicGUIComponent();
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, Qd::PureString path, Qd::s32 id);
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, cGUIQDMovie* movie, cGUIQDMovieNode* node, Qd::s32 id);
    cBasicGUIComponent(GUI::cGUIComponentGroup* group, Qd::s32 id);
    cClassRTIBase* GetClassRTI() const override;
    ~cBasicGUIComponent() override = default;

    // With a kept path: the node found again in the new movie. Then Rebind.
    virtual void AttachMovie(cGUIQDMovie* movie);
    virtual void SetNodePath(cGUIQDMovie* movie, Qd::PureString path);
    virtual void SetNode(cGUIQDMovie* movie, cGUIQDMovieNode* node);
    virtual void Rebind() = 0;
    virtual const Qd::Ucs2& GetTooltipText();
    virtual Qd::String GetDMDText();

    Qd::PureString NodePath() const { return Qd::PureString(path.data(), static_cast<Qd::s32>(path.size())); }
    cGUIQDMovieNode* Node() const { return owner.node; }
    cGUIQDMovie* Movie() const { return owner.movie.Get(); }
    static cClassRTIBase* GetStaticClassRTI();

    cGUIQDMovieNodeOwner owner;
    std::string path;
};
