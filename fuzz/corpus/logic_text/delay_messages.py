# Far send: receivers ra, rb, rc of sender s; rb's chain sends s again once
# (first count only) with 100 added. Reporters r1, r2 into box x; x's
# handler reports once more through r2 with 1000 added. A STRING pair.
bd = "delay_messages"
def build():
    setupTypeTable([
        "FarSendINT",
        "FarReceiverINT",
        "CounterFilterINT",
        "BaseMathINT",
        "ReportBoxINT",
        "ReporterINT",
        "FarSendSTRING",
        "FarReceiverSTRING",
        "FarSendVOID",
        "ReporterVOID",
        "Probe",
    ])
    s = create(0, "s")
    ra = create(1, "ra")
    rb = create(1, "rb")
    rc = create(1, "rc")
    once = create(2, "once")
    plus = create(3, "plus")
    x = create(4, "x")
    r1 = create(5, "r1")
    r2 = create(5, "r2")
    once2 = create(2, "once2")
    plus2 = create(3, "plus2")
    ts = create(6, "ts")
    tr1 = create(7, "tr1")
    tr2 = create(7, "tr2")
    lonely = create(8, "lonely")
    nobox = create(9, "nobox")
    pa = create(10, "ra")
    pc = create(10, "rc")
    inner = create(10, "inner")
    pt1 = create(10, "tr1")
    pt2 = create(10, "tr2")
    ra.Sender = s
    rb.Sender = s
    rc.Sender = s
    plus.const = 100
    r1.ReportBox = x
    r2.ReportBox = x
    plus2.const = 1000
    tr1.Sender = ts
    tr2.Sender = ts
    ra.connect(Receive, pa, i)
    rb.connect(Receive, once, input)
    once.connect(true, plus, add)
    plus.connect(output, s, Send)
    rc.connect(Receive, pc, i)
    x.connect(Report, once2, input)
    once2.connect(true, plus2, add)
    once2.connect(false, inner, i)
    plus2.connect(output, r2, report)
    tr1.connect(Receive, pt1, s)
    tr2.connect(Receive, pt2, s)
    return
