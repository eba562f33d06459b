# Delayers on the table clock: d (INT, timeout 1 s) driven from the test;
# dg (FLOAT) owned by game mode G, which H pauses through a Pauser.
bd = "delay_delayers"
def build():
    setupTypeTable([
        "DelayerINT",
        "DelayerFLOAT",
        "ResourceOwner",
        "Pauser",
        "Probe",
    ])
    d = create(0, "d")
    dg = create(1, "dg")
    G = create(2, "G")
    H = create(2, "H")
    ph = create(3, "ph")
    out = create(4, "out")
    left = create(4, "left")
    outg = create(4, "outg")
    d.timeout = 1.0
    dg.timeout = 0.5
    dg.Owner = G
    dg.PauseMode = "Pause"
    G.priority = 1
    H.priority = 2
    ph.Game = H
    ph.Pause = G
    d.connect(output, out, i)
    d.connect(remainingTime, left, f)
    dg.connect(output, outg, f)
    dg.connect(remainingTime, left, f)
    return
