// Tasks and the task manager: a manager keeps its queued tasks in descending
// priority and makes one of them, normally the front one, its active task.
// A Task is stopped when a higher task takes its place and started again
// later; a TaskPausable is paused and continued; a TaskUnInterruptable is
// asked to finish instead.
#pragma once
#include "logic/blocks/state_holder.h"
#include "logic/providers/array_providers.h"

class TaskManager;

class TaskBase : public StateHolder {
public:
    static const GLTypeDescriptor* getType();

    Qd::s64 priority = std::numeric_limits<Qd::s64>::min();
    // The whole priority as the start hook found it: a reset gives it back
    // unchanged (cutting it to 32 bits would turn an unset priority into 0).
    Qd::s64 startPriority = 0;

    void onStart() override { startPriority = priority; }
    void reset() override { priority = startPriority; }
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override { return getStateInt(); }

    virtual void start();
    virtual void stop();
    virtual TaskManager* getManager() const { return nullptr; }
    virtual bool isInterruptible() const { return true; }
    virtual void onActivated();
    virtual void onDeactivated();
    virtual void onInterruptRequest(Qd::s32) {}

    // The priority reduced to its low 32 bits, sign-extended.
    Qd::s64 workingPriority() const { return static_cast<Qd::s32>(static_cast<Qd::u64>(priority)); }

    void isCanStart();
    void fnStart() { start(); }
    void fnStop() { stop(); }
    void cancelIfNotActivated();
    void changePriority(const Qd::s64* v);

    static Qd::s32 sigCanStart, sigCannotStart, sigStarted, sigPrioritySlotBusy, sigStopped;
};

class Task : public TaskBase {
public:
    static const GLTypeDescriptor* getType();
    TaskManager* TaskManagerRef = nullptr;
    TaskManager* getManager() const override { return TaskManagerRef; }
};

class TaskPausable : public Task {
public:
    static const GLTypeDescriptor* getType();
    Qd::u8 Paused = 0;
    void start() override;
    void stop() override;
    void onActivated() override;
    void onDeactivated() override;
    void reset() override { Paused = 0; }
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    static Qd::s32 sigContinue, sigPause;
};

class TaskUnInterruptable : public Task {
public:
    static const GLTypeDescriptor* getType();
    bool isInterruptible() const override { return false; }
    void onInterruptRequest(Qd::s32 p) override;
    static Qd::s32 sigInterruptNeed, sigInterruptNeedWithPriority;
};

class TaskManager : public StateHolder {
public:
    static const GLTypeDescriptor* getType();

    GLArray<TaskBase*> Queue;
    GLArray<TaskBase*> Priorities;
    TaskBase* Active = nullptr;
    Qd::u8 SkipHotseat = 0;
    Qd::u8 stopping = 0;

    void onStart() override;
    void reset() override;
    // A restored queue keeps only tasks, each once: a record naming no
    // object, or naming one twice, cannot break the queue's invariants.
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;
    Qd::s32 getStateInt() const override;
    double getStateFloat() const override { return getStateInt(); }

    Qd::s32 indexOf(const TaskBase* t) const;
    void insertTask(TaskBase* t);
    TaskBase* findByPriority(Qd::s64 key) const;
    void startTask(TaskBase* t);
    void schedule();
    void removeTask(TaskBase* t);
    void changeTaskPriority(TaskBase* t, Qd::s64 value);
    void stopThisPriority(const Qd::s64* v);
    void stopAll();
    void forcedStopAll();

    // The slot check of a start: false (after the signals) when the slot is
    // still taken.
    bool claimSlot(TaskBase* asking, Qd::s64 p);

    static Qd::s32 sigEmpty, sigPrioritySlotIsAlreadyUsed;
};

class TaskManagerInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    TaskManager* TaskManagerRef = nullptr;
    void stopAll();
    void forcedStopAll();
    void getActivePriority();
    static Qd::s32 sigActivePriority, sigNoActiveTask;
};

GL_OBJECT_PVP(GLObjectPVPTaskBase, TaskBase, "TaskBase");
GL_OBJECT_PVP(GLObjectPVPTaskManager, TaskManager, "TaskManager");
