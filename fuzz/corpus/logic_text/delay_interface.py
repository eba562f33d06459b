# One game mode O with an interface on two lamps that switches on with it,
# and a plain interface whose description turns processing on.
bd = "delay_interface"
def build():
    setupTypeTable([
        "ResourceOwner",
        "ResourceTarget",
        "TraceInterface",
        "ResourceInterface",
        "FakeResourceOwner",
    ])
    O = create(0, "O")
    m1 = create(1, "lamp1")
    m2 = create(1, "lamp2")
    t = create(2, "t")
    ri = create(3, "ri")
    F = create(4, "F")
    rf = create(3, "rf")
    O.priority = 1
    t.Owner = O
    t.Resource = m1
    t.Resource2 = m2
    t.AutoOn = TRUE
    ri.Owner = O
    ri.processEnabled = TRUE
    rf.Owner = F
    return
