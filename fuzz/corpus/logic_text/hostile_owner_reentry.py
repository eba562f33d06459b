# A lower game mode whose "beforePause" stops the higher one that pauses it
# (the pauser makes B the lower owner of A).
bd = "owner_reentry"
def build():
    setupTypeTable([
        "ResourceOwner",
        "Pauser",
        "ReplicatorVOID",
        "StartSignal",
    ])
    A = create(0, "A")
    B = create(0, "B")
    p = create(1, "p")
    rg = create(2, "rg")
    go = create(3, "go")
    A.priority = 10
    B.priority = 5
    p.Game = A
    p.Pause = B
    B.connect(beforePause, A, deactivate)
    go.connect(Start, rg, input)
    rg.connect(Signal1, B, activate)
    rg.connect(Signal2, A, activate)
    return
