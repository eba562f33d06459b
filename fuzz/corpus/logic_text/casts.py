# One block of each cast family, each output traced.
bd = "casts"
def build():
    setupTypeTable([
        "FLOAT2INT",
        "Cast_FLOAT_INT",
        "Cast_INT_FLOAT",
        "Cast_INT_STRING",
        "Cast_FLOAT_STRING",
        "Cast_BOOL_VOID",
        "Cast_VOID_STRING",
        "ConstSTRING",
        "Point2Str",
        "VOID2BOOL",
        "BOOL2VOID",
        "SinusBox",
        "Probe",
    ])
    f2i = create(0, "f2i")
    fi = create(1, "fi")
    iff = create(2, "iff")
    is = create(3, "is")
    fs = create(4, "fs")
    bv = create(5, "bv")
    vs = create(6, "vs")
    cs = create(7, "cs")
    ps = create(8, "ps")
    vb = create(9, "vb")
    b2v = create(10, "b2v")
    sb = create(11, "sb")
    p1 = create(12, "trunc")
    p2 = create(12, "round")
    p3 = create(12, "fi")
    p4 = create(12, "iff")
    p5 = create(12, "is")
    p6 = create(12, "fs")
    p7 = create(12, "bv")
    p8 = create(12, "vs")
    p9 = create(12, "cs")
    p10 = create(12, "ps")
    p11 = create(12, "vb")
    p12 = create(12, "b2v.true")
    p13 = create(12, "b2v.false")
    p14 = create(12, "sb")
    fs.formating = "%0.1f"
    vs.data = "Million"
    cs.Const = "Million"
    sb.output_scale = 2.0
    sb.output_offset = 0.5
    f2i.connect(trunc, p1, i)
    f2i.connect(round, p2, i)
    fi.connect(signal, p3, i)
    iff.connect(signal, p4, f)
    is.connect(signal, p5, s)
    fs.connect(signal, p6, s)
    bv.connect(signal, p7, v)
    vs.connect(signal, p8, s)
    cs.connect(number, p9, s)
    ps.connect(str, p10, s)
    vb.connect(out, p11, b)
    b2v.connect(true, p12, v)
    b2v.connect(false, p13, v)
    sb.connect(output, p14, f)
    return
