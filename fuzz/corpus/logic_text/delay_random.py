# Random choices: circular switches of size 4 (c4), 2 (c2, whose third output
# is wired but outside its size) and an INT one (ci); weighted choices over
# weights 1, 0, 3 (w), two equal weights remembering one pick (wm), zero
# weights (wz) and no field (wn).
bd = "delay_random"
def build():
    setupTypeTable([
        "CircularRandomSwitchVOIDX4",
        "CircularRandomSwitchVOID",
        "CircularRandomSwitchINT",
        "WeightedChoice",
        "ArrayFLOATX3",
        "ArrayFLOATX2",
        "ArrayINTX2",
        "Probe",
    ])
    c4 = create(0, "c4")
    c2 = create(1, "c2")
    ci = create(2, "ci")
    w = create(3, "w")
    wm = create(3, "wm")
    wz = create(3, "wz")
    wn = create(3, "wn")
    f3 = create(4, "f3")
    f2 = create(5, "f2")
    fz = create(5, "fz")
    mem = create(6, "mem")
    o1 = create(7, "o1")
    o2 = create(7, "o2")
    o3 = create(7, "o3")
    o4 = create(7, "o4")
    opt = create(7, "opt")
    none = create(7, "none")
    f3.Item0 = 1.0
    f3.Item1 = 0.0
    f3.Item2 = 3.0
    f2.Item0 = 1.0
    f2.Item1 = 1.0
    fz.Item0 = 0.0
    fz.Item1 = 0.0
    w.field = f3
    wm.field = f2
    wm.memory = mem
    wm.memoryLength = 1
    wz.field = fz
    c4.connect(Signal1, o1, v)
    c4.connect(Signal2, o2, v)
    c4.connect(Signal3, o3, v)
    c4.connect(Signal4, o4, v)
    c2.connect(Signal1, o1, v)
    c2.connect(Signal2, o2, v)
    c2.connect(Signal3, o3, v)
    ci.connect(Signal1, o1, i)
    ci.connect(Signal2, o2, i)
    w.connect(option, opt, i)
    wm.connect(option, opt, i)
    wz.connect(option, opt, i)
    wn.connect(noOtherOption, none, v)
    return
