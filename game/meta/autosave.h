// The autosave cycle: the running single game sealed as "TABLE.DAT" in the
// save folder "AUTOSAVE" (the saved game's own file form), read back at a
// later start for the menus' resume. Nothing in the game starts the cycle;
// SaveGameHandler::AutoSave and SaveGameHandler::ReadAutoSave carry it out.
//
// The cycle runs only once the handler has been asked for a saved state,
// and one step at a time: no write while the last write or read (or the
// move aside of a refused autosave) is still under way. A read leaves the
// file stored: the next write replaces it and a write with no game worth
// keeping deletes it. A refused autosave is moved aside whole as
// "TABLE.DAT.damaged", never deleted.
#pragma once
#include "platform/save_files.h"

namespace Qd {

inline constexpr char kAutoSaveFolder[] = "AUTOSAVE";
inline constexpr char kAutoSaveFileName[] = "TABLE.DAT";

// A save-file process of the autosave folder (the write flavour, whatever
// it carries). It is counted in the program's pending saves, which
// shutdown waits on, from construction until it ends.
class AutoSaveProcess : public PlatformLib::SteamSFIOProcess {
public:
    explicit AutoSaveProcess(PlatformLib::RemoteFiles* files);
    ~AutoSaveProcess() override;
    void OnFinished() override;

private:
    void uncount();
    bool counted_ = true;
};

} // namespace Qd
