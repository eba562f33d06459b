// The play table of a table played without its scene model: the play
// table over a set of named nodes read from a node text
// (table/nodes/scene_nodes.h) instead of the table model's nodes.
#pragma once
#include "table/scene/play_table.h"
#include "table/nodes/scene_nodes.h"

#include <string>
#include <string_view>

class HeadlessPlayTable : public PlayTable {
public:
    HeadlessPlayTable() = default;
    ~HeadlessPlayTable() override;

    // Adds the nodes (before any body is bound to them) and the text's
    // animations; false with "line N: reason" for a malformed text.
    bool loadNodes(std::string_view text, std::string& error);
    const SceneNodeSet& nodes() const { return nodes_; }

    using Table::addClipAnimation;
    bool addClipAnimation(const SceneAnimation& animation, std::string& error);

private:
    SceneNodeSet nodes_;
};
