# Maths blocks of every family, outputs traced.
bd = "delay_maths"
def build():
    setupTypeTable([
        "BaseMathINT",
        "ConstMathINT",
        "BaseMathFLOAT",
        "ConstMathFLOAT",
        "MathINT",
        "MathFLOAT",
        "IntNumber",
        "FloatNumber",
        "Probe",
    ])
    bi = create(0, "bi")
    ci = create(1, "ci")
    bf = create(2, "bf")
    cf = create(3, "cf")
    mi = create(4, "mi")
    mf = create(5, "mf")
    n = create(6, "n")
    nf = create(7, "nf")
    loose = create(4, "loose")
    out = create(8, "out")
    dz = create(8, "divisionByZero")
    uo = create(8, "unknownOperation")
    mi.number = n
    mf.number = nf
    bi.connect(output, out, i)
    bi.connect(divisionByZero, dz, v)
    ci.connect(output, out, i)
    ci.connect(divisionByZero, dz, v)
    mi.connect(output, out, i)
    mi.connect(divisionByZero, dz, v)
    loose.connect(output, out, i)
    bf.connect(output, out, f)
    bf.connect(divisionByZero, dz, v)
    bf.connect(unknownOperation, uo, v)
    cf.connect(output, out, f)
    mf.connect(output, out, f)
    mf.connect(divisionByZero, dz, v)
    return
