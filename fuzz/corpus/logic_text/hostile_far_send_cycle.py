# Two far receivers that both send their sender again, and a replicator
# feeding its own input twice, started with the game.
bd = "far_cycle"
def build():
    setupTypeTable([
        "FarSendINT",
        "FarReceiverINT",
        "ReplicatorVOID",
        "StartSignal",
    ])
    s = create(0, "s")
    r1 = create(1, "r1")
    r2 = create(1, "r2")
    rep = create(2, "rep")
    go = create(3, "go")
    r1.Sender = s
    r2.Sender = s
    r1.connect(Receive, s, Send)
    r2.connect(Receive, s, Send)
    rep.connect(Signal1, rep, input)
    rep.connect(Signal2, rep, input)
    go.connect(Start, rep, input)
    return
