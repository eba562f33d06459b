# Number variables and ranged numbers with every signal traced.
bd = "numbers"
def build():
    setupTypeTable([
        "IntNumber",
        "FloatNumber",
        "IntRangedNumber",
        "FloatRangedNumber",
        "Probe",
    ])
    n = create(0, "n")
    f = create(1, "f")
    r = create(2, "r")
    fr = create(3, "fr")
    old = create(4, "old")
    setted = create(4, "setted")
    changed = create(4, "changed")
    eq = create(4, "equals")
    ne = create(4, "notEquals")
    above = create(4, "Number_above_N")
    below = create(4, "N_above_Number")
    mx = create(4, "max")
    mn = create(4, "min")
    ro = create(4, "r.old")
    rs = create(4, "r.setted")
    rc = create(4, "r.changed")
    over = create(4, "overflow")
    under = create(4, "underflow")
    fs = create(4, "f.setted")
    n.Number = 5
    f.Number = 7.0
    r.Min = 0
    r.Max = 10
    r.Number = 5
    fr.Min = 0.0
    fr.Max = 1.0
    n.connect(old, old, i)
    n.connect(setted, setted, i)
    n.connect(changed, changed, i)
    n.connect(equals, eq, v)
    n.connect(notEquals, ne, v)
    n.connect(Number_above_N, above, v)
    n.connect(N_above_Number, below, v)
    n.connect(max, mx, i)
    n.connect(min, mn, i)
    r.connect(old, ro, i)
    r.connect(setted, rs, i)
    r.connect(changed, rc, i)
    r.connect(overflow, over, v)
    r.connect(underflow, under, v)
    f.connect(setted, fs, f)
    return
