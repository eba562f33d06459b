# Delayed calls: a (INT, defaults), b (INT, both limits off), c (INT, once
# per frame only), chain x -> y (x's delivery calls y), loop (VOID, both
# limits off) whose delivery calls itself again.
bd = "delay_calls"
def build():
    setupTypeTable([
        "DelayedCallINT",
        "DelayedCallVOID",
        "DelayedCallFLOAT",
        "Probe",
    ])
    a = create(0, "a")
    b = create(0, "b")
    c = create(0, "c")
    x = create(0, "x")
    y = create(0, "y")
    loop = create(1, "loop")
    f = create(2, "f")
    pa = create(3, "a.out")
    pb = create(3, "b.out")
    pc = create(3, "c.out")
    py = create(3, "y.out")
    pf = create(3, "f.out")
    a.Data = 42
    b.maxOncePerTime = FALSE
    c.maxOncePerFrame = TRUE
    c.maxOncePerTime = FALSE
    loop.maxOncePerTime = FALSE
    a.connect(delayedCall, pa, i)
    b.connect(delayedCall, pb, i)
    c.connect(delayedCall, pc, i)
    x.connect(delayedCall, y, call)
    y.connect(delayedCall, py, i)
    loop.connect(delayedCall, loop, call)
    f.connect(delayedCall, pf, f)
    return
