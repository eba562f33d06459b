# Pausers: G (priority 1) pauses P (priority 50) through a Pauser; X pauses
# Y pauses Z through a PauserX of size 1 and a Pauser (nesting); a PauserX
# of size 3 links Pause1 to Pause3 and not Pause4.
bd = "delay_pausers"
def build():
    setupTypeTable([
        "ResourceOwner",
        "Pauser",
        "PauserX3",
        "PauserX1",
        "Probe",
    ])
    G = create(0, "G")
    P = create(0, "P")
    X = create(0, "X")
    Y = create(0, "Y")
    Z = create(0, "Z")
    Q1 = create(0, "Q1")
    Q4 = create(0, "Q4")
    pg = create(1, "pg")
    px = create(3, "px")
    py = create(1, "py")
    p3 = create(2, "p3")
    p_G_started = create(4, "G.started")
    p_G_delayedStart = create(4, "G.delayedStart")
    p_G_beforeStopped = create(4, "G.beforeStopped")
    p_G_stoped = create(4, "G.stoped")
    p_G_beforePause = create(4, "G.beforePause")
    p_G_Paused = create(4, "G.Paused")
    p_G_continued = create(4, "G.continued")
    p_P_started = create(4, "P.started")
    p_P_delayedStart = create(4, "P.delayedStart")
    p_P_beforeStopped = create(4, "P.beforeStopped")
    p_P_stoped = create(4, "P.stoped")
    p_P_beforePause = create(4, "P.beforePause")
    p_P_Paused = create(4, "P.Paused")
    p_P_continued = create(4, "P.continued")
    p_X_started = create(4, "X.started")
    p_X_delayedStart = create(4, "X.delayedStart")
    p_X_beforeStopped = create(4, "X.beforeStopped")
    p_X_stoped = create(4, "X.stoped")
    p_X_beforePause = create(4, "X.beforePause")
    p_X_Paused = create(4, "X.Paused")
    p_X_continued = create(4, "X.continued")
    p_Y_started = create(4, "Y.started")
    p_Y_delayedStart = create(4, "Y.delayedStart")
    p_Y_beforeStopped = create(4, "Y.beforeStopped")
    p_Y_stoped = create(4, "Y.stoped")
    p_Y_beforePause = create(4, "Y.beforePause")
    p_Y_Paused = create(4, "Y.Paused")
    p_Y_continued = create(4, "Y.continued")
    p_Z_started = create(4, "Z.started")
    p_Z_delayedStart = create(4, "Z.delayedStart")
    p_Z_beforeStopped = create(4, "Z.beforeStopped")
    p_Z_stoped = create(4, "Z.stoped")
    p_Z_beforePause = create(4, "Z.beforePause")
    p_Z_Paused = create(4, "Z.Paused")
    p_Z_continued = create(4, "Z.continued")
    p_Q1_started = create(4, "Q1.started")
    p_Q1_delayedStart = create(4, "Q1.delayedStart")
    p_Q1_beforeStopped = create(4, "Q1.beforeStopped")
    p_Q1_stoped = create(4, "Q1.stoped")
    p_Q1_beforePause = create(4, "Q1.beforePause")
    p_Q1_Paused = create(4, "Q1.Paused")
    p_Q1_continued = create(4, "Q1.continued")
    p_Q4_started = create(4, "Q4.started")
    p_Q4_delayedStart = create(4, "Q4.delayedStart")
    p_Q4_beforeStopped = create(4, "Q4.beforeStopped")
    p_Q4_stoped = create(4, "Q4.stoped")
    p_Q4_beforePause = create(4, "Q4.beforePause")
    p_Q4_Paused = create(4, "Q4.Paused")
    p_Q4_continued = create(4, "Q4.continued")
    G.priority = 1
    P.priority = 50
    X.priority = 2
    Y.priority = 3
    Z.priority = 4
    Q1.priority = 6
    Q4.priority = 7
    pg.Game = G
    pg.Pause = P
    px.Game = X
    px.Pause1 = Y
    py.Game = Y
    py.Pause = Z
    p3.Game = G
    p3.Pause3 = Q1
    p3.Pause4 = Q4
    G.connect(started, p_G_started, v)
    G.connect(delayedStart, p_G_delayedStart, v)
    G.connect(beforeStopped, p_G_beforeStopped, v)
    G.connect(stoped, p_G_stoped, v)
    G.connect(beforePause, p_G_beforePause, v)
    G.connect(Paused, p_G_Paused, v)
    G.connect(continued, p_G_continued, v)
    P.connect(started, p_P_started, v)
    P.connect(delayedStart, p_P_delayedStart, v)
    P.connect(beforeStopped, p_P_beforeStopped, v)
    P.connect(stoped, p_P_stoped, v)
    P.connect(beforePause, p_P_beforePause, v)
    P.connect(Paused, p_P_Paused, v)
    P.connect(continued, p_P_continued, v)
    X.connect(started, p_X_started, v)
    X.connect(delayedStart, p_X_delayedStart, v)
    X.connect(beforeStopped, p_X_beforeStopped, v)
    X.connect(stoped, p_X_stoped, v)
    X.connect(beforePause, p_X_beforePause, v)
    X.connect(Paused, p_X_Paused, v)
    X.connect(continued, p_X_continued, v)
    Y.connect(started, p_Y_started, v)
    Y.connect(delayedStart, p_Y_delayedStart, v)
    Y.connect(beforeStopped, p_Y_beforeStopped, v)
    Y.connect(stoped, p_Y_stoped, v)
    Y.connect(beforePause, p_Y_beforePause, v)
    Y.connect(Paused, p_Y_Paused, v)
    Y.connect(continued, p_Y_continued, v)
    Z.connect(started, p_Z_started, v)
    Z.connect(delayedStart, p_Z_delayedStart, v)
    Z.connect(beforeStopped, p_Z_beforeStopped, v)
    Z.connect(stoped, p_Z_stoped, v)
    Z.connect(beforePause, p_Z_beforePause, v)
    Z.connect(Paused, p_Z_Paused, v)
    Z.connect(continued, p_Z_continued, v)
    Q1.connect(started, p_Q1_started, v)
    Q1.connect(delayedStart, p_Q1_delayedStart, v)
    Q1.connect(beforeStopped, p_Q1_beforeStopped, v)
    Q1.connect(stoped, p_Q1_stoped, v)
    Q1.connect(beforePause, p_Q1_beforePause, v)
    Q1.connect(Paused, p_Q1_Paused, v)
    Q1.connect(continued, p_Q1_continued, v)
    Q4.connect(started, p_Q4_started, v)
    Q4.connect(delayedStart, p_Q4_delayedStart, v)
    Q4.connect(beforeStopped, p_Q4_beforeStopped, v)
    Q4.connect(stoped, p_Q4_stoped, v)
    Q4.connect(beforePause, p_Q4_beforePause, v)
    Q4.connect(Paused, p_Q4_Paused, v)
    Q4.connect(continued, p_Q4_continued, v)
    return
