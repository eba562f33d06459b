bd = "one_line"
def build():
    setupTypeTable(["Timer", "ReplicatorVOID"])
    t = create(0, "t")
    t.processEnabled = TRUE
    return
