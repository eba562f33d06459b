# Interpolators: a plain one and the newer one over a circular range.
bd = "interp"
def build():
    setupTypeTable([
        "Interpolator",
        "InterpolatorNG",
        "Probe",
    ])
    a = create(0, "a")
    c = create(1, "c")
    pos = create(2, "a.position")
    done = create(2, "a.goalReached")
    cpos = create(2, "c.position")
    cdone = create(2, "c.goalReached")
    already = create(2, "c.goalAlreadySetted")
    a.startingDeltaPerFrame = 0.03125
    a.epsilon = 0.001
    c.startingDeltaPerFrame = 0.1
    c.startingPosition = 0.9
    c.Metric = "Circular"
    c.range_min = 0.0
    c.range_max = 1.0
    a.connect(position, pos, f)
    a.connect(goalReached, done, v)
    c.connect(position, cpos, f)
    c.connect(goalReached, cdone, v)
    c.connect(goalAlreadySetted, already, v)
    return
