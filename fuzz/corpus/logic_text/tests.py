# Comparison tests, counter filters, variable testers, a state getter and a
# text variable.
bd = "tests"
def build():
    setupTypeTable([
        "TestINT",
        "TestFLOAT_VOID",
        "TestSTR",
        "CounterFilterINT",
        "VariableTesterINT_INT",
        "VariableTesterFLOAT_INT",
        "IntNumber",
        "FloatNumber",
        "StateGetter",
        "String",
        "Probe",
    ])
    ti = create(0, "ti")
    tf = create(1, "tf")
    ts = create(2, "ts")
    cf = create(3, "cf")
    vi = create(4, "vi")
    vf = create(5, "vf")
    n = create(6, "n")
    x = create(7, "x")
    g = create(8, "g")
    s = create(9, "s")
    under = create(10, "under")
    over = create(10, "over")
    equals = create(10, "equals")
    fu = create(10, "f.under")
    fo = create(10, "f.over")
    fe = create(10, "f.equals")
    su = create(10, "s.under")
    so = create(10, "s.over")
    se = create(10, "s.equals")
    count = create(10, "count")
    yes = create(10, "true")
    no = create(10, "false")
    vu = create(10, "v.under")
    vo = create(10, "v.over")
    ve = create(10, "v.equals")
    vn = create(10, "v.notEquals")
    wu = create(10, "w.under")
    wo = create(10, "w.over")
    we = create(10, "w.equals")
    wn = create(10, "w.notEquals")
    state = create(10, "state")
    ss = create(10, "s.setted")
    sc = create(10, "s.changed")
    sch = create(10, "s.char")
    sl = create(10, "s.length")
    sr = create(10, "s.outOfRange")
    ti.limit = 5
    tf.limit = 1.0
    ts.limit = "abc"
    cf.expression = "Every Occurrence (mod)"
    cf.limit = 3
    vi.Number = n
    vi.limit = 5
    vf.Number = x
    vf.limit = 2.5
    g.stateHolder = n
    n.Number = 3
    x.Number = 2.75
    s.Value = "ab"
    ti.connect(under, under, i)
    ti.connect(over, over, i)
    ti.connect(equals, equals, i)
    tf.connect(under, fu, v)
    tf.connect(over, fo, v)
    tf.connect(equals, fe, v)
    ts.connect(under, su, s)
    ts.connect(over, so, s)
    ts.connect(equals, se, s)
    cf.connect(count, count, i)
    cf.connect(true, yes, i)
    cf.connect(false, no, i)
    vi.connect(under, vu, i)
    vi.connect(over, vo, i)
    vi.connect(equals, ve, i)
    vi.connect(notEquals, vn, i)
    vf.connect(under, wu, i)
    vf.connect(over, wo, i)
    vf.connect(equals, we, i)
    vf.connect(notEquals, wn, i)
    g.connect(state, state, i)
    s.connect(setted, ss, s)
    s.connect(changed, sc, s)
    s.connect(char, sch, s)
    s.connect(length, sl, i)
    s.connect(outOfRange, sr, v)
    return
