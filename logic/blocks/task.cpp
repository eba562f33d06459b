/*
 * Runs a priority queue in which one task at a time is active. Start and stop calls on a task go
 * to its manager, which edits the queue and, where the active task may have to change, calls
 * schedule() to compare it with the queue's front and swap them through onDeactivated() and
 * onActivated(). Signals go out in the middle of these steps and their receivers may call back in,
 * so Queue and Active are updated before the hooks run. The getType() functions build the type
 * records and fill in the signal ids.
 */
#include "logic/blocks/task.h"

#include "logic/blocks/block_support.h"
#include "logic/providers/scalar_providers.h"

namespace {
// Keeps the low 32 bits and extends their sign: 4294967301 (2^32 + 5) becomes 5, 4294967295
// becomes -1, and the smallest 64-bit value becomes 0.
Qd::s64 low32(Qd::s64 v) { return static_cast<Qd::s32>(static_cast<Qd::u64>(v)); }
} // namespace

// ---- TaskBase

Qd::s32 TaskBase::sigCanStart = -1, TaskBase::sigCannotStart = -1, TaskBase::sigStarted = -1,
        TaskBase::sigPrioritySlotBusy = -1, TaskBase::sigStopped = -1;

// Gives 2 for the active task, 1 for a waiting one and 0 for one not queued or without a manager.
// Active is tested first because the active task normally sits in the queue too.
Qd::s32 TaskBase::getStateInt() const {
    TaskManager* m = getManager();
    if (!m)
        return 0;
    if (m->Active == this)
        return 2;
    return m->indexOf(this) >= 0 ? 1 : 0;
}

void TaskBase::start() {
    if (TaskManager* m = getManager())
        m->startTask(this);
}

void TaskBase::stop() {
    if (TaskManager* m = getManager())
        m->removeTask(this);
}

void TaskBase::onActivated() { glSignalVoid(this, sigStarted); }
void TaskBase::onDeactivated() { glSignalVoid(this, sigStopped); }

// Answers by signal and changes nothing. The priority slot is not checked, so a later start can
// still be refused. Without a manager neither signal is sent.
void TaskBase::isCanStart() {
    TaskManager* m = getManager();
    if (!m)
        return;
    bool can = true;
    if (m->Active)
        can = m->Active->priority < priority && isInterruptible();
    glSignalVoid(this, can ? sigCanStart : sigCannotStart);
}

void TaskBase::cancelIfNotActivated() {
    TaskManager* m = getManager();
    if (m && m->Active != this)
        m->removeTask(this);
}

void TaskBase::changePriority(const Qd::s64* v) {
    if (TaskManager* m = getManager())
        m->changeTaskPriority(this, *v);
}

// ---- Task kinds

Qd::s32 TaskPausable::sigContinue = -1, TaskPausable::sigPause = -1;

// Clearing the flag first makes the next activation send Started, even if the task was waiting to
// be continued.
void TaskPausable::start() {
    Paused = 0;
    TaskBase::start();
}

// The flag must be set before the removal: for an active task removeTask() calls onDeactivated(),
// which reads it to choose Stopped over Pause.
void TaskPausable::stop() {
    Paused = 1;
    TaskBase::stop();
}

void TaskPausable::onActivated() {
    glSignalVoid(this, Paused ? sigContinue : sigStarted);
    Paused = 0;
}

// The flag is normally clear while the task is active, so finding it set means stop() came first.
// Otherwise the flag is left set, and the next onActivated() sends Continue.
void TaskPausable::onDeactivated() {
    if (Paused) {
        glSignalVoid(this, sigStopped);
        return;
    }
    glSignalVoid(this, sigPause);
    Paused = 1;
}

// The manager's SkipHotseat also governs its pausable tasks; without a manager the property's
// saved flag alone decides.
bool TaskPausable::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    TaskManager* m = getManager();
    return !(m && glHotseatSkips(this, m->SkipHotseat != 0));
}

Qd::s32 TaskUnInterruptable::sigInterruptNeed = -1, TaskUnInterruptable::sigInterruptNeedWithPriority = -1;

// The task stays active after this. The queue moves on once the task is removed, because
// removeTask() then schedules again.
void TaskUnInterruptable::onInterruptRequest(Qd::s32 p) {
    glSignalVoid(this, sigInterruptNeed);
    glSignalInt(this, sigInterruptNeedWithPriority, static_cast<Qd::s64>(p));
}

// ---- TaskManager

Qd::s32 TaskManager::sigEmpty = -1, TaskManager::sigPrioritySlotIsAlreadyUsed = -1;

Qd::s32 TaskManager::indexOf(const TaskBase* t) const {
    for (Qd::s32 i = 0; i < Queue.count(); ++i)
        if (Queue[i] == t)
            return i;
    return -1;
}

// Passes the tasks of higher priority and inserts before the first that is not higher: 7 put into
// 9, 5, 2 lands at index 1. The caller makes sure that the task is not queued yet.
void TaskManager::insertTask(TaskBase* t) {
    Qd::s64 key = t->workingPriority();
    Qd::s32 i = 0;
    while (i < Queue.count() && Queue[i]->priority > key)
        ++i;
    Queue.insertAt(i, t);
}

TaskBase* TaskManager::findByPriority(Qd::s64 key) const {
    for (TaskBase* t : Queue)
        if (t->priority == key)
            return t;
    return nullptr;
}

bool TaskManager::claimSlot(TaskBase* asking, Qd::s64 p) {
    if (!findByPriority(p))
        return true;
    // The manager's signal goes first and carries the wanted priority, so a receiver can pass it
    // to stopThisPriority(); the asking task hears of the clash only if the slot stays taken.
    glSignalInt(this, sigPrioritySlotIsAlreadyUsed, p);
    // A receiver may have freed the slot.
    if (!findByPriority(p))
        return true;
    glSignalVoid(asking, TaskBase::sigPrioritySlotBusy);
    return false;
}

void TaskManager::startTask(TaskBase* t) {
    // The stop loops send signals while they empty the queue; starts accepted from their receivers
    // could keep those loops running without end.
    if (stopping)
        return;
    Qd::s64 p = t->workingPriority();
    // A task already queued skips the slot check, which would find the task itself in the slot.
    if (indexOf(t) < 0) {
        if (!claimSlot(t, p))
            return;
        insertTask(t);
    }
    // With priority 5 active, starting 3 only queues it, while starting 8 goes on to schedule().
    if (Active && p <= Active->priority)
        return;
    schedule();
}

// Makes the front task active. A displaced task stays in the queue, which is how it gets its turn
// again once the higher ones are gone.
void TaskManager::schedule() {
    if (Queue.empty())
        return;
    if (Active) {
        if (Active == Queue[0])
            return;
        // The request is repeated on each call that finds another task in front, so one active
        // task may receive several.
        if (!Active->isInterruptible()) {
            Active->onInterruptRequest(static_cast<Qd::s32>(low32(Queue[0]->priority)));
            return;
        }
        TaskBase* a = Active;
        // Active is cleared before the hook because a receiver may start or stop tasks inside it.
        // Such a nested call may already pick the next active task, hence the second test of
        // Active below.
        Active = nullptr;
        a->onDeactivated();
    }
    if (!Active && !Queue.empty()) {
        Active = Queue[0];
        Active->onActivated();
    }
}

void TaskManager::removeTask(TaskBase* t) {
    Qd::s32 i = indexOf(t);
    if (i < 0)
        return;
    bool wasActive = Active == t;
    // The task is out of the queue before its hook runs, so a receiver that starts it again gets
    // it queued afresh.
    Queue.removeAt(i);
    if (wasActive) {
        Active = nullptr;
        t->onDeactivated();
    }
    // Read after the hook: if a receiver has queued a task meanwhile, the queue is no longer empty
    // and no signal is sent.
    if (Queue.empty())
        glSignalVoid(this, sigEmpty);
    if (wasActive)
        schedule();
}

void TaskManager::changeTaskPriority(TaskBase* t, Qd::s64 value) {
    Qd::s64 p = low32(value);
    // The slot is claimed before the new value is stored, so a refused change leaves the old
    // priority in place.
    if (!claimSlot(t, p))
        return;
    t->priority = p;
    Qd::s32 i = indexOf(t);
    if (i < 0)
        return;
    // Taken out and reinserted directly, not through removeTask(), so no Stopped is sent just for
    // moving. With 9 active and 5 waiting, changing 5 to 12 gives 12, 9, and schedule() then swaps
    // the active task.
    Queue.removeAt(i);
    insertTask(t);
    schedule();
}

// Does not ask isInterruptible(), so an uninterruptible task is removed as well.
void TaskManager::stopThisPriority(const Qd::s64* v) {
    if (TaskBase* t = findByPriority(low32(*v)))
        removeTask(t);
}

// A handler may stop all again from inside a stop: the flag keeps its outer
// value when the inner call ends, so "Start" stays refused until the
// outermost stop ends.
void TaskManager::stopAll() {
    Qd::u8 outer = stopping;
    stopping = 1;
    Qd::s32 i = 0;
    // The index advances only past a kept task, since a removal shifts the next one into its
    // place. From 9, 7, 4 with 7 uninterruptible, 9 goes at index 0, 7 is passed, and 4 goes at
    // index 1.
    while (i < Queue.count()) {
        if (Queue[i]->isInterruptible())
            removeTask(Queue[i]);
        else
            ++i;
    }
    if (!Queue.empty())
        schedule();
    stopping = outer;
    // Sent once stopping has its outer value back, so after the outermost stop a receiver can
    // start tasks again. It is also sent when the queue was empty from the outset.
    if (Queue.empty())
        glSignalVoid(this, sigEmpty);
}

// Takes uninterruptible tasks too. The loop ends because starts are refused meanwhile and each
// removal shortens the queue.
void TaskManager::forcedStopAll() {
    Qd::u8 outer = stopping;
    stopping = 1;
    while (!Queue.empty())
        removeTask(Queue[0]);
    stopping = outer;
    if (Queue.empty())
        glSignalVoid(this, sigEmpty);
}

void TaskManager::onStart() {
    stopping = 0;
    GLTypeManager::Iterator it(engine->typeManager, TaskBase::getType()->registryIndex);
    GLTarget* o = nullptr;
    while (it.next(o)) {
        auto* t = static_cast<TaskBase*>(o);
        // Inserting directly bypasses the slot check and the scheduling, so no signal is sent and
        // no task becomes active.
        if (t->getManager() == this)
            insertTask(t);
    }
    // Storage for every task of the manager; the queue starts empty.
    Queue.truncate(0);
}

void TaskManager::reset() {
    // The tasks are dropped without their hooks, so no Stopped or Pause goes out.
    Queue.clear();
    stopping = 0;
    Active = nullptr;
}

bool TaskManager::afterSnapshotRead() {
    // Walks backwards so that a removal does not shift entries still to be checked. Of equal
    // entries the first stays: A, B, null, A becomes A, B.
    for (Qd::s32 i = Queue.count() - 1; i >= 0; --i) {
        bool drop = !Queue[i];
        for (Qd::s32 k = 0; k < i && !drop; ++k)
            drop = Queue[k] == Queue[i];
        if (drop)
            Queue.removeAt(i);
    }
    return false;
}

bool TaskManager::isPropertySaved(const GLPropertyDescriptor& property) const {
    if (!(property.flags & GLPropertySaved))
        return false;
    return !glHotseatSkips(this, SkipHotseat != 0);
}

// A result of 0 can mean no active task or an active one whose low 32 bits are 0.
Qd::s32 TaskManager::getStateInt() const { return Active ? static_cast<Qd::s32>(low32(Active->priority)) : 0; }

// ---- TaskManagerInterface

Qd::s32 TaskManagerInterface::sigActivePriority = -1, TaskManagerInterface::sigNoActiveTask = -1;

void TaskManagerInterface::stopAll() {
    if (TaskManagerRef)
        TaskManagerRef->stopAll();
}

void TaskManagerInterface::forcedStopAll() {
    if (TaskManagerRef)
        TaskManagerRef->forcedStopAll();
}

void TaskManagerInterface::getActivePriority() {
    if (!TaskManagerRef)
        return;
    if (TaskManagerRef->Active)
        glSignalInt(this, sigActivePriority, TaskManagerRef->Active->priority);
    else
        glSignalVoid(this, sigNoActiveTask);
}

// ---- Records

namespace {
GLObjectPVPTaskManager& managerProvider() {
    // Shared by the records of Task and TaskManagerInterface. A local static is created on first
    // call, so it exists whichever record is built first.
    static GLObjectPVPTaskManager p;
    return p;
}
} // namespace

// Asking for the parent's record inside the builder call gets the parent built first. The signal
// ids stay -1 until this has run.
const GLTypeDescriptor* TaskBase::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLInt64PVP priorityP;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("TaskBase").factory(&glFactory<TaskBase>).abstract(true).versions(0, GLAllVersions);
        priorityP.setDefault(std::numeric_limits<Qd::s64>::min());
        b.property("priority", &priorityP, &glSetField<&TaskBase::priority>, &glGetField<&TaskBase::priority>,
                   GLFlagsSaved);
        b.function("isCanStart", "void", &glCall<&TaskBase::isCanStart>);
        // The wrappers call the virtual start() and stop(), so the overrides of TaskPausable take
        // effect.
        b.function("Start", "void", &glCall<&TaskBase::fnStart>);
        b.function("Stop", "void", &glCall<&TaskBase::fnStop>);
        b.function("Cancel_IfNotActivated", "void", &glCall<&TaskBase::cancelIfNotActivated>);
        b.function("changePriority", "Qd::s64", &glCall<&TaskBase::changePriority>);
        sigCanStart = b.signal("can_Start", "void");
        sigCannotStart = b.signal("cannot_Start", "void");
        sigStarted = b.signal("Started", "void");
        sigPrioritySlotBusy = b.signal("prioritySlotBusy", "void");
        sigStopped = b.signal("Stopped", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* Task::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *TaskBase::getType());
        b.name("Task").factory(&glFactory<Task>).abstract(false).versions(0, GLAllVersions);
        b.property("TaskManager", &managerProvider(), &glSetField<&Task::TaskManagerRef>,
                   &glGetField<&Task::TaskManagerRef>, 0);
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* TaskPausable::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLBoolPVP pausedP;
    if (!built) {
        GLTypeBuilder b(record, built, *Task::getType());
        b.name("TaskPausable").factory(&glFactory<TaskPausable>).abstract(false).versions(0, GLAllVersions);
        b.property("Paused", &pausedP, &glSetField<&TaskPausable::Paused>, &glGetField<&TaskPausable::Paused>,
                   GLFlagsSaved);
        sigContinue = b.signal("Continue", "void");
        sigPause = b.signal("Pause", "void");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* TaskUnInterruptable::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, *Task::getType());
        b.name("TaskUnInterruptable").factory(&glFactory<TaskUnInterruptable>).abstract(false).versions(
            0, GLAllVersions);
        sigInterruptNeed = b.signal("InterruptNeed", "void");
        sigInterruptNeedWithPriority = b.signal("InterruptNeed_with_priority", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* TaskManager::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    static GLArrayPVP<TaskBase*, GLObjectPVPTaskBase> queueP, prioritiesP;
    static GLObjectPVPTaskBase activeP;
    static GLBoolPVP skipP;
    if (!built) {
        GLTypeBuilder b(record, built, *StateHolder::getType());
        b.name("TaskManager").factory(&glFactory<TaskManager>).abstract(false).versions(0, GLAllVersions);
        b.property("Queue", &queueP, &glSetField<&TaskManager::Queue>, &glGetField<&TaskManager::Queue>,
                   GLFlagsInternalSaved);
        b.property("Priorities", &prioritiesP, &glSetField<&TaskManager::Priorities>,
                   &glGetField<&TaskManager::Priorities>, GLFlagsInternalSaved, 0, 3);
        b.property("Active", &activeP, &glSetField<&TaskManager::Active>, &glGetField<&TaskManager::Active>,
                   GLFlagsInternalSaved);
        b.property("SkipHotseat", &skipP, &glSetField<&TaskManager::SkipHotseat>,
                   &glGetField<&TaskManager::SkipHotseat>, GLFlagsSaved);
        b.function("stopAll", "void", &glCall<&TaskManager::stopAll>);
        b.function("forcedStopAll", "void", &glCall<&TaskManager::forcedStopAll>);
        b.function("stopThisPriority", "Qd::s64", &glCall<&TaskManager::stopThisPriority>);
        sigEmpty = b.signal("empty", "void");
        sigPrioritySlotIsAlreadyUsed = b.signal("prioritySlotIsAlreadyUsed", "Qd::s64");
        b.publish();
    }
    return &record;
}

const GLTypeDescriptor* TaskManagerInterface::getType() {
    static GLTypeDescriptor record;
    static Qd::u8 built = 0;
    if (!built) {
        GLTypeBuilder b(record, built, GLTypeDescriptor::getBlank());
        b.name("TaskManagerInterface").factory(&glFactory<TaskManagerInterface>).abstract(false).versions(
            0, GLAllVersions);
        b.property("TaskManager", &managerProvider(), &glSetField<&TaskManagerInterface::TaskManagerRef>,
                   &glGetField<&TaskManagerInterface::TaskManagerRef>, GLFlagsSaved);
        b.function("stopAll", "void", &glCall<&TaskManagerInterface::stopAll>);
        b.function("forcedStopAll", "void", &glCall<&TaskManagerInterface::forcedStopAll>);
        b.function("getActivePriority", "void", &glCall<&TaskManagerInterface::getActivePriority>);
        sigActivePriority = b.signal("activePriority", "Qd::s64");
        sigNoActiveTask = b.signal("noActiveTask", "void");
        b.publish();
    }
    return &record;
}
