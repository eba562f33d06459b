# A task whose "Stopped" stops all again, both ways, and restarts itself.
bd = "task_reentry"
def build():
    setupTypeTable([
        "TaskManager",
        "Task",
        "ReplicatorVOID",
        "StartSignal",
    ])
    M = create(0, "M")
    A = create(1, "A")
    ra = create(2, "ra")
    go = create(3, "go")
    rg = create(2, "rg")
    A.TaskManager = M
    A.priority = 1
    A.connect(Stopped, ra, input)
    ra.connect(Signal1, M, stopAll)
    ra.connect(Signal2, M, forcedStopAll)
    ra.connect(Signal3, A, Start)
    go.connect(Start, rg, input)
    rg.connect(Signal1, A, Start)
    rg.connect(Signal2, M, stopAll)
    return
