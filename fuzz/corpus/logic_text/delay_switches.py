# Game-mode switches over B (priority 5), which A (priority 10) pauses
# through a Pauser, and over a fake owner; a multi-switch of three members
# and one of the bare type (no members).
bd = "delay_switches"
def build():
    setupTypeTable([
        "ResourceOwner",
        "FakeResourceOwner",
        "Pauser",
        "GameModeSwitchNG_INT",
        "GameModeSwitchINT",
        "GameModeMultiSwitchINTX3",
        "GameModeMultiSwitchVOID",
        "GameModeSwitchNG_STRING",
        "Probe",
    ])
    A = create(0, "A")
    B = create(0, "B")
    C = create(0, "C")
    F = create(1, "F")
    pa = create(2, "pa")
    ng = create(3, "ng")
    pl = create(4, "pl")
    ngf = create(3, "ngf")
    plf = create(4, "plf")
    mm = create(5, "mm")
    bare = create(6, "bare")
    ngs = create(7, "ngs")
    none = create(3, "none")
    r = create(8, "running")
    pz = create(8, "paused")
    nr = create(8, "notRunning")
    s1 = create(8, "Signal1")
    s2 = create(8, "Signal2")
    s3 = create(8, "Signal3")
    el = create(8, "Else")
    A.priority = 10
    B.priority = 5
    C.priority = 3
    pa.Game = A
    pa.Pause = B
    ng.resource_owner = B
    pl.resource_owner = B
    ngf.resource_owner = F
    plf.resource_owner = F
    ngs.resource_owner = B
    mm.resourceOwner_1 = B
    mm.mode_1 = "PAUSED_next"
    mm.resourceOwner_2 = F
    mm.mode_2 = "RUN_stop"
    mm.resourceOwner_3 = C
    mm.mode_3 = "NOT_ACTIVATED_next"
    ng.connect(running, r, i)
    ng.connect(paused, pz, i)
    ng.connect(notRunning, nr, i)
    pl.connect(running, r, i)
    pl.connect(notRunning, nr, i)
    ngf.connect(running, r, i)
    ngf.connect(paused, pz, i)
    ngf.connect(notRunning, nr, i)
    plf.connect(running, r, i)
    plf.connect(notRunning, nr, i)
    none.connect(notRunning, nr, i)
    ngs.connect(running, r, s)
    mm.connect(Signal1, s1, i)
    mm.connect(Signal2, s2, i)
    mm.connect(Signal3, s3, i)
    mm.connect(Else, el, i)
    bare.connect(Else, el, v)
    return
