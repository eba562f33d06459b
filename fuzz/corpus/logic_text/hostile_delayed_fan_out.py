# A delayed call whose every delivery calls it twice again, started with the
# game.
bd = "fan_out"
def build():
    setupTypeTable([
        "DelayedCallVOID",
        "ReplicatorVOID",
        "StartSignal",
    ])
    fan = create(0, "fan")
    r = create(1, "r")
    go = create(2, "go")
    fan.maxOncePerTime = FALSE
    fan.connect(delayedCall, r, input)
    r.connect(Signal1, fan, call)
    r.connect(Signal2, fan, call)
    go.connect(Start, fan, call)
    return
