#include "game/meta/autosave.h"

#include "game/meta/save_exit.h"
#include "game/meta/saved_game.h"
#include "game/meta/user_profile.h"
#include "platform/logger.h"
#include "platform/log_line.h"

namespace Qd {

namespace {

using PlatformLib::logLine;

const std::string noTexts[4];

bool running(const PlatformLib::Process* p) { return p && p->GetState() != PlatformLib::Process::StateFinished; }

} // namespace

AutoSaveProcess::AutoSaveProcess(PlatformLib::RemoteFiles* files)
    : SteamSFIOProcess(files, noTexts, kAutoSaveFolder, false)
{
    pendingSaveCount() += 1;
}

AutoSaveProcess::~AutoSaveProcess() { uncount(); }

void AutoSaveProcess::OnFinished() { uncount(); }

void AutoSaveProcess::uncount()
{
    if (!counted_)
        return;
    counted_ = false;
    pendingSaveCount() -= 1;
}

bool SaveGameHandler::AutoSaveBusy() const
{
    return running(autoSaveWriter_.Get()) || running(autoSaveReader_.Get()) ||
           (autoSaveAside_ && !autoSaveAside_->IsFinished());
}

void SaveGameHandler::AutoSave(PlatformLib::RemoteFiles* files, SaveExitPlayFlow* flow)
{
    if (!asked_ || AutoSaveBusy())
        return;
    autoSaveWriter_ = new AutoSaveProcess(files);
    PlatformLib::SFIOJobBase& job = autoSaveWriter_->GetJob();
    // A kept snapshot is saved as it stands; otherwise only a game in play
    // with the operator menu closed.
    const bool worthKeeping = flow && flow->tableReady() &&
                              (!flow->keptSnapshot().empty() || (!flow->gameOver() && flow->menuInputMode() == 0));
    if (worthKeeping) {
        std::string error;
        if (DataBufferRef sealed = BuildSavedTable(*flow, error)) {
            job.AddWrite(kAutoSaveFileName, sealed.get(), 1);
            return;
        }
        // An older autosave would resume another game: it goes.
        logLine(std::string("Autosave: the game is not saved: ") + error);
    }
    job.AddDelete(kAutoSaveFileName);
}

void SaveGameHandler::ReadAutoSave(PlatformLib::RemoteFiles* files)
{
    autoSaveFiles_ = files;
    autoSaveReader_ = new AutoSaveProcess(files);
    autoSaveReader_->GetJob().AddRead(kAutoSaveFileName);
}

bool SaveGameHandler::TakeAutoSave(DataBufferRef& state, s32& tableId)
{
    if (!autoSaveReader_)
        return false;
    // A read still under way is waited for, not dropped.
    if (running(autoSaveReader_.Get()))
        return false;
    tableId = -1;
    const DataBufferRef file = autoSaveReader_->GetFile(kAutoSaveFileName);
    autoSaveReader_.Release();
    if (!file || file->length <= 0)
        return false;
    s32 id = -1;
    std::string why;
    DataBufferRef opened = OpenSavedTable(file.get(), id, &why);
    if (!opened || opened->length <= 0) {
        logLine(std::string("Autosave ") + kAutoSaveFileName + " refused: " +
                (why.empty() ? std::string("it holds no table state") : why));
        if (autoSaveFiles_)
            autoSaveAside_ = setAsideSavedGame(autoSaveFiles_,
                                               std::string("SAVEGAMES/") + kAutoSaveFolder + "/" + kAutoSaveFileName,
                                               file);
        return false;
    }
    cachedState_ = opened;
    cachedTableId_ = id;
    state = opened;
    tableId = id;
    return true;
}

} // namespace Qd
