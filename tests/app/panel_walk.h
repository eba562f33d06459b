// What the tests that walk a multi-panel screen look at: the drawn parts
// of the panels other than the current one, and where in the window the
// header shows a panel's name (to click on it).
#pragma once
#include "menu_road.h"

#include "engine/scene/camera.h"
#include "game/menus/multi_panel_screen.h"
#include "gui/framework/param_holder.h"
#include "gui/framework/text_nodes.h"
#include "gui/framework/text_object.h"
#include "gui/framework/touch_handlers.h"

#include <string>
#include <vector>

namespace kvtest {

// The paths of the drawn parts (planes, meshes, texts) under a node.
inline void drawnParts(cGUIQDMovieNode* n, const std::string& path, std::vector<std::string>& out, int depth = 0)
{
    if (!n || depth > 32)
        return;
    const std::string here = path + "." + std::string(n->Name().data, size_t(n->Name().length));
    if (n->kind == cGUIQDMovieNode::kTextKind) {
        auto* t = dynamic_cast<cGUIQDTextNode*>(n);
        if (t && t->IsActive() && t->textObject && t->textObject->IsVisible() && !t->textObject->MeshVertices().empty())
            out.push_back(here);
    } else if ((n->kind == cGUIQDMovieNode::kSpaceOwnerKind || n->kind == cGUIQDMovieNode::kPlaneKind) && n->IsShown()) {
        out.push_back(here);
    }
    for (cGUIQDMovieNode* c : n->children)
        drawnParts(c, here, out, depth + 1);
}

// The panels other than the current one with a part drawn, one line each.
inline std::string otherPanelsDrawn(cMETROMultiPanelScreen& s)
{
    std::string found;
    for (Qd::s32 i = 0; i < s.PanelCount(); ++i) {
        if (i == s.currentPanel)
            continue;
        std::vector<std::string> parts;
        drawnParts(s.PanelAt(i)->node.node, "", parts);
        for (const std::string& p : parts)
            found += "panel " + std::to_string(i) + " draws " + p + "\n";
    }
    return found;
}

// The window pixel of the header's name of the panel (false when the name
// is not in sight), the screen shown by the layer (the main menu's when
// none is given).
inline bool panelNamePixel(cMETROMultiPanelScreen& s, Qd::s32 panel, int& x, int& y, cTEVScreenLayer* layer = nullptr)
{
    cMETROTextSwitch* names = s.nameSwitch;
    cTEVScreenLayer* l = layer ? layer : kvtest::MenuRoad::layer();
    GUI::cGUIParamHolder* h = GUI::guiInstance().ParamHolder();
    Qd::Fp::Transformable_MaxRectangle* r = names ? GUI::guiNodeRectangle(names->area.node) : nullptr;
    if (!r || !l || !l->GUICamera() || !h)
        return false;
    const Qd::s32 entry = names->FindValue(panel);
    for (const auto& slot : names->slots) {
        if (slot.item != entry)
            continue;
        // The inverse of the switch's own hit test (unmirrored).
        const float width = r->width;
        const float lx = slot.position + slot.size / 2 - names->DrawnPosition() - width / 2 +
                         cMETROTextSwitch::kInset * width;
        if (lx < -width / 2 || lx > width / 2)
            return false;
        const Qd::Point3_float w = r->getWorldMatrix().transformPoint(Qd::Point3_float(lx, 0.0f, 0.0f));
        const Qd::Point3_float ndc = l->GUICamera()->projectWorldPoint(w.x, w.y, w.z);
        x = int((ndc.x + 1.0f) * 0.5f * float(h->GetDisplayWidth()));
        y = int((1.0f - ndc.y) * 0.5f * float(h->GetDisplayHeight()));
        return true;
    }
    return false;
}

} // namespace kvtest
