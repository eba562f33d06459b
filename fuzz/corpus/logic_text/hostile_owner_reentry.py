# A lower game mode whose "beforePause" stops the higher one that pauses it.
bd = "owner_reentry"
def build():
    setupTypeTable([
        "ResourceOwner",
        "ResourceTarget",
        "ResourceInterfaceRo",
        "ReplicatorVOID",
        "StartSignal",
    ])
    A = create(0, "A")
    B = create(0, "B")
    m = create(1, "magnet")
    ia = create(2, "ia")
    ib = create(2, "ib")
    go = create(4, "go")
    rg = create(3, "rg")
    A.priority = 10
    B.priority = 5
    ia.Owner = A
    ia.Resource = m
    ia.Exclusive = TRUE
    ib.Owner = B
    ib.Resource = m
    ib.Exclusive = TRUE
    B.connect(beforePause, A, deactivate)
    go.connect(Start, rg, input)
    rg.connect(Signal1, B, activate)
    rg.connect(Signal2, A, activate)
    return
