# Three game modes on one magnet: A (priority 10), B and C (both 5).
# Each interface traces its owner hooks; ib switches on automatically.
bd = "delay_owners"
def build():
    setupTypeTable([
        "ResourceOwner",
        "ResourceTarget",
        "TraceInterface",
        "ResourceInterfaceRo",
        "Probe",
    ])
    A = create(0, "A")
    B = create(0, "B")
    C = create(0, "C")
    m = create(1, "magnet")
    ia = create(2, "ia")
    ib = create(2, "ib")
    ic = create(2, "ic")
    p_A_started = create(4, "A.started")
    p_A_delayedStart = create(4, "A.delayedStart")
    p_A_beforeStopped = create(4, "A.beforeStopped")
    p_A_stoped = create(4, "A.stoped")
    p_A_beforePause = create(4, "A.beforePause")
    p_A_Paused = create(4, "A.Paused")
    p_A_continued = create(4, "A.continued")
    p_B_started = create(4, "B.started")
    p_B_delayedStart = create(4, "B.delayedStart")
    p_B_beforeStopped = create(4, "B.beforeStopped")
    p_B_stoped = create(4, "B.stoped")
    p_B_beforePause = create(4, "B.beforePause")
    p_B_Paused = create(4, "B.Paused")
    p_B_continued = create(4, "B.continued")
    p_C_started = create(4, "C.started")
    p_C_delayedStart = create(4, "C.delayedStart")
    p_C_beforeStopped = create(4, "C.beforeStopped")
    p_C_stoped = create(4, "C.stoped")
    p_C_beforePause = create(4, "C.beforePause")
    p_C_Paused = create(4, "C.Paused")
    p_C_continued = create(4, "C.continued")
    A.priority = 10
    B.priority = 5
    C.priority = 5
    ia.Owner = A
    ia.Resource = m
    ia.Exclusive = TRUE
    ib.Owner = B
    ib.Resource = m
    ib.Exclusive = TRUE
    ib.AutoOn = TRUE
    ib.AutoOff = TRUE
    ic.Owner = C
    ic.Resource = m
    ic.Exclusive = TRUE
    A.connect(started, p_A_started, v)
    A.connect(delayedStart, p_A_delayedStart, v)
    A.connect(beforeStopped, p_A_beforeStopped, v)
    A.connect(stoped, p_A_stoped, v)
    A.connect(beforePause, p_A_beforePause, v)
    A.connect(Paused, p_A_Paused, v)
    A.connect(continued, p_A_continued, v)
    B.connect(started, p_B_started, v)
    B.connect(delayedStart, p_B_delayedStart, v)
    B.connect(beforeStopped, p_B_beforeStopped, v)
    B.connect(stoped, p_B_stoped, v)
    B.connect(beforePause, p_B_beforePause, v)
    B.connect(Paused, p_B_Paused, v)
    B.connect(continued, p_B_continued, v)
    C.connect(started, p_C_started, v)
    C.connect(delayedStart, p_C_delayedStart, v)
    C.connect(beforeStopped, p_C_beforeStopped, v)
    C.connect(stoped, p_C_stoped, v)
    C.connect(beforePause, p_C_beforePause, v)
    C.connect(Paused, p_C_Paused, v)
    C.connect(continued, p_C_continued, v)
    return
