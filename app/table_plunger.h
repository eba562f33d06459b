// The on-screen plunger's view of a played table: the launch controllers of
// its logic (objects of the controller interface type), the play table's
// game-running flag and the catalogue record whose "plunger=" entries place
// the zones. The plunger writes the input record in the table's input step,
// after the merge and before the table acts on the record.
#pragma once
#include "gui/components/onscreen_plunger.h"

#include <string>

namespace Qd {

class TablePlayer;

class TablePlungerSource : public cPlungerTable {
public:
    explicit TablePlungerSource(TablePlayer& play) : play_(play) {}
    bool IsGameRunning() override;
    void CollectControllers(std::vector<Controller>& out) override;
    bool IsProcessing(void* controller) override;
    float LaunchPull(void* controller) override;
    const TableRecord* Record() override;

private:
    TablePlayer& play_;
};

// Puts the plunger on the play's input record: Init against the table, then
// its update runs in every frame's input step. Null takes it off.
void appAttachPlunger(TablePlayer& play, TablePlungerSource& source, cInGamePlungerBase* plunger);

} // namespace Qd
