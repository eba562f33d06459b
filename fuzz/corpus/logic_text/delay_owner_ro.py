# A higher owner whose only interface on the shared lamp claims nothing;
# an interface naming one lamp twice.
bd = "delay_owner_ro"
def build():
    setupTypeTable([
        "ResourceOwner",
        "ResourceTarget",
        "TraceInterface",
        "Probe",
    ])
    A = create(0, "A")
    B = create(0, "B")
    m = create(1, "lamp")
    ia = create(2, "ia")
    ib = create(2, "ib")
    p_A_started = create(3, "A.started")
    p_A_delayedStart = create(3, "A.delayedStart")
    p_A_beforeStopped = create(3, "A.beforeStopped")
    p_A_stoped = create(3, "A.stoped")
    p_A_beforePause = create(3, "A.beforePause")
    p_A_Paused = create(3, "A.Paused")
    p_A_continued = create(3, "A.continued")
    p_B_started = create(3, "B.started")
    p_B_delayedStart = create(3, "B.delayedStart")
    p_B_beforeStopped = create(3, "B.beforeStopped")
    p_B_stoped = create(3, "B.stoped")
    p_B_beforePause = create(3, "B.beforePause")
    p_B_Paused = create(3, "B.Paused")
    p_B_continued = create(3, "B.continued")
    A.priority = 10
    B.priority = 5
    ia.Owner = A
    ia.Resource = m
    ib.Owner = B
    ib.Resource = m
    ib.Resource2 = m
    ib.Exclusive = TRUE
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
    return
