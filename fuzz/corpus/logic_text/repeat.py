# A timer that runs from the game start and re-arms itself from its alarm:
# alarm -> counter (traced count) -> constant delay -> setAlarmDelta.
bd = "repeat"
def build():
    setupTypeTable([
        "Timer",
        "CounterFilterVOID",
        "Cast_VOID_FLOAT",
        "Probe",
    ])
    r = create(0, "r")
    n = create(1, "n")
    k = create(2, "k")
    rep = create(3, "rep")
    r.processEnabled = TRUE
    n.expression = ">= Occurrence"
    n.limit = 3
    k.data = 0.25
    r.connect(alarm, n, input)
    n.connect(count, rep, i)
    n.connect(true, k, cast)
    k.connect(signal, r, setAlarmDelta)
    return
