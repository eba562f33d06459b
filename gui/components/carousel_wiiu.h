// The table carousel on placeholders: the pool's icon visuals sit on the
// scene nodes "dummy_table_icon01", "dummy_table_icon02", ... of the
// switch's model instead of being laid out along the axis, and the switch's
// own "Anim" follows the position between two tables.
#pragma once
#include "gui/components/carousel.h"

#include <vector>

namespace Qd::Fp {
class Space;
}

class cWIIUTableSwitchComponent : public cTableSwitchComponent {
public:
    static constexpr Qd::s32 kMaxPlaceholders = 99;

    // Created by class name only.
    explicit cWIIUTableSwitchComponent(bool showTrophies = false);
    cClassRTIBase* GetClassRTI() const override;
    static cClassRTIBase* GetStaticClassRTI();

    void Activate() override;
    void BindNodes() override;
    void ApplyPosition() override;
    // Not used: the visuals follow the placeholders.
    void PlaceItemVisual(sSlot&, float, float) override {}
    Qd::s32 GetBlankCount(float pitch) override;

    // The entry under the position; -1 without entries.
    Qd::s32 CurrentEntry() const { return current; }

    cGUIQDMovieNodeOwner switchAnim;
    std::vector<Qd::Fp::Space*> placeholders;

private:
    void CollectPlaceholders();
    Qd::s32 current = -1;
};
