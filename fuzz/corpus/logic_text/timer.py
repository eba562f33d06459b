# A timer driven from the test, its four signals traced.
bd = "timers"
def build():
    setupTypeTable([
        "Timer",
        "Probe",
    ])
    t = create(0, "t")
    alarm = create(1, "alarm")
    before = create(1, "before")
    paused = create(1, "paused")
    after = create(1, "after")
    t.connect(alarm, alarm, v)
    t.connect(beforeAlarm, before, v)
    t.connect(pausedAlarm, paused, v)
    t.connect(afterAlarm, after, v)
    return
