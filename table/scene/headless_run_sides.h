// The sides a headless table run plays with: the headless play table over
// the table's node file, its dot-matrix resources read from the table's
// "game/dotmatrix/" folder, and the display drawn as text.
#pragma once
#include "table/core/table_runner.h"

#include <string>
#include <vector>

class HeadlessPlayTable;

class HeadlessRunSides : public TableRunSides {
public:
    std::unique_ptr<PhysicsPlayTable> create() override;
    bool loadNodes(PhysicsPlayTable& play, std::string_view text, std::string& error) override;
    void attach(PhysicsPlayTable& play, GLTable& table) override;
    bool loadResources(PhysicsPlayTable& play, Qd::FileSystem& files, const std::string& game,
                       std::string& error) override;
    bool displayText(GLTable& table, std::string& out) override;
    void afterFrame(GLTable& table) override;

    // With the clip trace on, every frame after which a clip player shows a
    // new pose or clip adds a line: frame, animation, clip (or "-"), time in
    // seconds, the place in the clip (0 at its start, 1 at its end), playing.
    void enableClipTrace() { clipTracing_ = true; }
    const std::string& clipTrace() const { return clipTrace_; }

private:
    HeadlessPlayTable* play_ = nullptr;
    bool clipTracing_ = false;
    std::string clipTrace_;
    std::vector<Qd::s32> stamps_;
};
