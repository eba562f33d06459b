/*
 * Saves a running game and then leaves it for the main menu, one step of state_ per Update call.
 * State 0 opens the wait box, 1 seals the table on a job, 2 starts the write, 3 collects the
 * result and closes the box, 4 chooses between the error box (5) and the exit (6). Between steps
 * the process waits on the job or a child process, and the sealed data passes from job to writer
 * through job_->sealed. Prepare starts at 6 when there is nothing to save.
 */
#include "game/meta/save_exit.h"

#include "platform/logger.h"
#include "platform/log_line.h"

namespace Qd {

namespace {

using PlatformLib::logLine;

const std::string noTexts[4];

} // namespace

void ExitSaveTableJob::Run()
{
    sealed = SaveGameHandler::Instance().BuildSavedTable(flow_, error);
    if (!sealed) {
        logLine("Save and exit: the game is not saved: " + error);
        SetError(PlatformLib::SaveFileStorageFailed);
    }
}

SaveAndExitProcess::SaveAndExitProcess(SaveExitPlayFlow* flow, MetaBoxes* boxes)
    : Process("SaveAndExitProcess", true), flow_(flow), boxes_(boxes)
{
    // Copied now because the write must not need flow_, which DetachFlow may clear. Prepare reads
    // kept_, so it comes after.
    if (flow_) {
        kept_ = flow_->keptSnapshot();
        files_ = flow_->saveFiles();
        folder_ = flow_->saveFolder();
        tableId_ = flow_->tableId();
    }
    Prepare();
    result_ = 0;
    count(true);
}

SaveAndExitProcess::~SaveAndExitProcess() { count(false); }

bool SaveAndExitProcess::DetachFlow()
{
    // The job holds a reference to the flow, so the flow must outlive its run.
    if (job_ && !job_->IsFinished())
        return false;
    flow_ = nullptr;
    return true;
}

void SaveAndExitProcess::count(bool on)
{
    // Repeated calls change nothing: one process adds at most 1 to the shared counter, though the
    // constructor, Update, Finish and the destructor all call this.
    if (on == counted_)
        return;
    counted_ = on;
    pendingSaveCount() += on ? 1 : -1;
}

void SaveAndExitProcess::Prepare()
{
    // A kept snapshot leads to saving without a look at the score, game over or the menu mode.
    if (!kept_.empty()) {
        state_ = 0;
        return;
    }
    if (!flow_ || flow_->highestScore() == 0 || flow_->gameOver() || flow_->menuInputMode() != 0)
        state_ = 6;
    else
        state_ = 0;
}

void SaveAndExitProcess::ShowError(s32 code)
{
    MetaMessageBox box;
    box.textId = "MSGBOX_NO_CONTINUE";
    box.category = 1;
    box.priority = 1;
    box.buttons = {{"MBOK", 0}};
    if (code == 1) {
        std::string text = metaLocalText("GUI_NO_SPACE_FOR_SAVE_DATA");
        const std::string n = std::to_string(result_);
        for (size_t at = text.find("%n"); at != std::string::npos; at = text.find("%n", at + n.size()))
            text.replace(at, 2, n);
        box.argument = text;
    } else {
        box.argument = metaLocalText(code == 3 ? "MSGBOX_CORRUPT_FILE"
                                     : code == 4 ? "MSGBOX_BIND_ERROR"
                                                 : "MSGBOX_SAVE_FAILED_DEFAUTL");
    }
    if (boxes_)
        errorBox_ = boxes_->open(box);
}

void SaveAndExitProcess::ShowErrorAndWait(s32 code)
{
    ShowError(code);
    if (errorBox_)
        WaitForProcess(errorBox_.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
}

bool SaveAndExitProcess::Update(double)
{
    switch (state_) {
    case 0: {
        count(true);
        MetaMessageBox box;
        box.textId = "PLEASEWAIT_SAVING_MSGBOX_SHORT";
        box.category = 0;
        box.priority = 10;
        box.minimumTime = WaitBoxSeconds;
        box.wait = true;
        if (boxes_)
            waitBox_ = boxes_->open(box);
        state_ = 1;
        if (waitBox_)
            WaitForProcess(waitBox_.Get(), ReactNone, ReactNone, ReactAbort, StateWorking);
        return false;
    }
    case 1:
        if (!flow_) {
            // The play flow went before its state was taken.
            SetError(PlatformLib::SaveFileStorageFailed);
            state_ = 3;
            return false;
        }
        job_ = new ExitSaveTableJob(*flow_);
        job_->Start(job_->GetDefaultQueueName());
        WaitForJob(job_.Get(), ReactNone, ReactNone, ReactAbort);
        state_ = 2;
        return false;
    case 2:
        if (!job_ || !job_->sealed) {
            // Nothing was sealed: the error is the job's.
            if (!Failed())
                SetError(PlatformLib::SaveFileStorageFailed);
            state_ = 3;
            return false;
        }
        StartWrite();
        state_ = 3;
        if (io_)
            WaitForProcess(io_.Get(), ReactNone, ReactNone, ReactAbort, StateFinished);
        return false;
    case 3:
        count(false);
        result_ = io_ ? io_->Result() : 0;
        error_ = ErrorCode();
        if (error_ == 0 && flow_)
            flow_->reportTableSaved();
        // The code now lives in error_. With the process's own error cleared, Failed() in state 4
        // reports only a newer error, which ends the process without the exit.
        ClearError();
        io_.Release();
        job_.Release();
        if (waitBox_) {
            if (error_ == 0)
                waitBox_->Close();
            else
                waitBox_->Abort();
            WaitForProcess(waitBox_.Get(), ReactNone, ReactNone, ReactNone, StateFinished);
        }
        state_ = 4;
        return false;
    case 4:
        waitBox_.Release();
        if (Failed())
            return true;
        if (error_ != 0) {
            state_ = 5;
            ShowErrorAndWait(error_);
        } else {
            state_ = 6;
        }
        return false;
    case 6:
        // A terminated process, or one whose flow was detached, ends without leaving for the menu.
        if (!IsTerminated() && flow_)
            flow_->exitToMainMenu();
        return true;
    default: return true;
    }
}

bool SaveAndExitProcess::Finish()
{
    count(false);
    for (PlatformLib::Process* p : {static_cast<PlatformLib::Process*>(io_.Get()),
                                    static_cast<PlatformLib::Process*>(waitBox_.Get()),
                                    static_cast<PlatformLib::Process*>(errorBox_.Get())}) {
        // Aborts one unfinished child per call and returns false; true comes only once all three
        // are absent or finished, so this has to be called repeatedly.
        if (p && p->GetState() != StateFinished) {
            p->Abort();
            return false;
        }
    }
    return true;
}

bool DefaultSaveAndExitProcess::Update(double dt)
{
    // The base class would end the process in state 5; going on to 6 makes a failed save leave for
    // the main menu too.
    if (state_ == 5) {
        errorBox_.Release();
        state_ = 6;
        return false;
    }
    return SaveAndExitProcess::Update(dt);
}

void DefaultSaveAndExitProcess::StartWrite()
{
    io_ = new PlatformLib::SteamSFIOProcess(files_, noTexts, folder_, false);
    // Takes a raw pointer to the sealed buffer, which job_ holds until state 3, after the wait on
    // io_. The target comes from members copied at construction, so the write can start after
    // DetachFlow.
    io_->GetJob().AddWrite(savedTableFileName(tableId_), job_->sealed.get(), 1);
}

PlatformLib::RCOReference<SaveAndExitProcess> createSaveAndExitProcess(SaveExitPlayFlow* flow, MetaBoxes* boxes)
{
    return new DefaultSaveAndExitProcess(flow, boxes);
}

} // namespace Qd
