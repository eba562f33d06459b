# Every value, timer and test block of the program, driven by timers that
# fire at the game start; each chain hands its value on block by block.
bd = "value_blocks"
def build():
    setupTypeTable([
        "Timer",
        "Stopper",
        "StateHolder",
        "StateGetter",
        "VOID2BOOL",
        "BOOL2VOID",
        "FLOAT2INT",
        "Cast_VOID_BOOL",
        "Cast_VOID_INT",
        "Cast_VOID_FLOAT",
        "Cast_VOID_STRING",
        "Cast_BOOL_VOID",
        "Cast_INT_VOID",
        "Cast_FLOAT_VOID",
        "Cast_STRING_VOID",
        "Cast_FLOAT_INT",
        "Cast_INT_FLOAT",
        "Cast_INT_STRING",
        "Cast_FLOAT_STRING",
        "Point2Str",
        "ConstBOOL",
        "ConstINT",
        "ConstFLOAT",
        "ConstSTRING",
        "IntConst",
        "NumberBase",
        "NumberBaseINT",
        "NumberBaseFLOAT",
        "SinusBox",
        "Interpolator",
        "InterpolatorNG",
        "TestINT",
        "TestINT_VOID",
        "TestFLOAT",
        "TestFLOAT_VOID",
        "TestSTR",
        "TestSTR_VOID",
        "CounterFilterVOID",
        "CounterFilterBOOL",
        "CounterFilterINT",
        "CounterFilterFLOAT",
        "CounterFilterSTRING",
        "StringBase",
        "String",
        "IntNumber",
        "FloatNumber",
        "IntRangedNumber",
        "FloatRangedNumber",
        "VariableTesterINT_INT",
        "VariableTesterINT_VOID",
        "VariableTesterFLOAT_INT",
        "VariableTesterFLOAT_VOID",
    ])
    t1 = create(0, "t1")
    t2 = create(0, "t2")
    t3 = create(0, "t3")
    t4 = create(0, "t4")
    t5 = create(0, "t5")
    t1.processEnabled = TRUE
    t2.processEnabled = TRUE
    t3.processEnabled = TRUE
    t4.processEnabled = TRUE
    t5.processEnabled = TRUE
    # Truth values and void.
    cvb = create(7, "cvb")
    b2v = create(5, "b2v")
    v2b = create(4, "v2b")
    cbv = create(11, "cbv")
    cfv = create(37, "cfv")
    cfi = create(39, "cfi")
    civ = create(12, "civ")
    cb = create(20, "cb")
    cfb = create(38, "cfb")
    cvb.data = TRUE
    cb.Const = TRUE
    cfv.expression = ">= Occurrence"
    cfi.expression = ">= Occurrence"
    cfb.expression = ">= Occurrence"
    t1.connect(alarm, cvb, cast)
    cvb.connect(signal, b2v, boolean)
    b2v.connect(true, v2b, true)
    v2b.connect(out, cbv, cast)
    cbv.connect(signal, cfv, input)
    cfv.connect(count, cfi, input)
    cfi.connect(true, civ, cast)
    civ.connect(signal, cb, get)
    cb.connect(number, cfb, input)
    # Integers and texts.
    cvi = create(8, "cvi")
    inum = create(44, "inum")
    p2s = create(19, "p2s")
    str = create(43, "str")
    tstr = create(35, "tstr")
    cfs = create(41, "cfs")
    csv = create(14, "csv")
    ci = create(21, "ci")
    tint = create(31, "tint")
    i2s = create(17, "i2s")
    tsv = create(36, "tsv")
    ic = create(24, "ic")
    tiv = create(32, "tiv")
    cs = create(23, "cs")
    cvi.data = 1234567
    tstr.limit = "9"
    cfs.expression = ">= Occurrence"
    ci.Const = 7
    tint.limit = 5
    tsv.limit = "x"
    ic.Number = 3
    tiv.limit = 3
    cs.Const = "constant"
    t2.connect(alarm, cvi, cast)
    cvi.connect(signal, inum, set)
    inum.connect(changed, p2s, point)
    p2s.connect(str, str, set)
    str.connect(setted, tstr, test)
    tstr.connect(under, cfs, input)
    cfs.connect(true, csv, cast)
    csv.connect(signal, ci, get)
    ci.connect(number, tint, test)
    tint.connect(over, i2s, cast)
    i2s.connect(signal, tsv, test)
    tsv.connect(under, ic, get)
    ic.connect(number, tiv, test)
    tiv.connect(equals, cs, get)
    # Floats, ranges and testers.
    cvf = create(9, "cvf")
    fnum = create(45, "fnum")
    sin = create(28, "sin")
    tf = create(33, "tf")
    f2i = create(6, "f2i")
    irn = create(46, "irn")
    i2f = create(16, "i2f")
    frn = create(47, "frn")
    fi = create(15, "fi")
    cff = create(40, "cff")
    f2s = create(18, "f2s")
    cfl = create(22, "cfl")
    tfv = create(34, "tfv")
    cfv2 = create(13, "cfv2")
    vii = create(48, "vii")
    viv = create(49, "viv")
    vfi = create(50, "vfi")
    vfv = create(51, "vfv")
    cvf.data = 2.5
    sin.input_scale = 0.5
    sin.output_scale = 10
    tf.limit = 0
    irn.Min = 0
    irn.Max = 5
    frn.Min = 0
    frn.Max = 3
    cff.expression = ">= Occurrence"
    cfl.Const = 0.125
    tfv.limit = 1
    vii.Number = irn
    vii.limit = 5
    viv.Number = irn
    viv.limit = 2
    vfi.Number = frn
    vfi.limit = 1
    vfv.Number = frn
    vfv.limit = 3
    t3.connect(alarm, cvf, cast)
    cvf.connect(signal, fnum, set)
    fnum.connect(changed, sin, sin)
    sin.connect(output, tf, test)
    tf.connect(over, f2i, input)
    f2i.connect(round, irn, set)
    f2i.connect(trunc, vii, setLimit)
    irn.connect(changed, i2f, cast)
    i2f.connect(signal, frn, set)
    frn.connect(changed, fi, cast)
    fi.connect(signal, cff, input)
    cff.connect(true, f2s, cast)
    f2s.connect(signal, cfs, input)
    cff.connect(count, vii, test)
    vii.connect(under, viv, test)
    viv.connect(over, cfl, get)
    cfl.connect(number, tfv, test)
    tfv.connect(under, vfi, test)
    vfi.connect(over, vfv, test)
    vfv.connect(equals, cfv2, cast)
    # Interpolators, the stopwatch and the state blocks.
    gf = create(9, "gf")
    ip = create(29, "ip")
    ipng = create(30, "ipng")
    cvs = create(10, "cvs")
    csv2 = create(14, "csv2")
    sw = create(1, "sw")
    sg = create(3, "sg")
    sh = create(2, "sh")
    nb = create(25, "nb")
    nbi = create(26, "nbi")
    nbf = create(27, "nbf")
    sb = create(42, "sb")
    gf.data = 1
    ip.startingDeltaPerFrame = 0.25
    ipng.startingDeltaPerFrame = 0.5
    cvs.data = "reached"
    sg.stateHolder = inum
    sb.Value = "base"
    t4.connect(alarm, gf, cast)
    gf.connect(signal, ip, setGoal)
    ip.connect(goalReached, cvs, cast)
    cvs.connect(signal, csv2, cast)
    csv2.connect(signal, sw, getTime)
    t5.connect(alarm, sw, start)
    sw.connect(time, ipng, setGoal)
    cfv2.connect(signal, sg, getState)
    sg.connect(state, sb, get)
    return
