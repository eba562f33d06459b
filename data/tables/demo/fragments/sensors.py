# The demo table's sensors, ramp and spinner, to be merged into
# GL/skeleton_00.py; the lines that tie them to the game are in
# sensors.connections.txt, their nodes in sensors.bodies.txt. The ramp is the
# playfield's left ramp (playfield/playfield.txt).
#
# One game mode, SensorMode, runs while a game is on; its interfaces switch
# on and off with it (AutoOn, AutoOff). Each inlane sensor scores 100 and
# tells which ball came in; a ball up the left ramp from its head to its tail
# within three seconds scores 1000; every turn of the spinner flap scores one
# point per turn. LaneRest covers the ball's place at the bottom of the
# plunger lane: a ball waiting there is not stuck.
bd = "DemoSensors"
def build():
    setupTypeTable([
        "ResourceOwner",
        "PolySensor",
        "SensorInterface",
        "Ramp",
        "Spinner",
        "SpinnerInterface",
        "Cast_VOID_INT",
        "IntNumber",
    ])
    sensorMode = create(0, "SensorMode")
    inlaneLeft = create(1, "InlaneLeft")
    inlaneRight = create(1, "InlaneRight")
    rampHead = create(1, "RampHead")
    rampTail = create(1, "RampTail")
    laneRest = create(1, "LaneRest")
    inlaneLeftIf = create(2, "InlaneLeftIf")
    inlaneRightIf = create(2, "InlaneRightIf")
    ramp = create(3, "LeftRamp")
    spin = create(4, "Spin")
    spinTurns = create(5, "SpinTurns")
    inlaneScore = create(6, "InlaneScore")
    rampScore = create(6, "RampScore")
    inlaneBall = create(7, "InlaneBall")
    lastEscape = create(7, "LastEscape")

    sensorMode.priority = 10
    inlaneLeft.Geometry = "inlane_left"
    inlaneRight.Geometry = "inlane_right"
    rampHead.Geometry = "ramp_head"
    rampTail.Geometry = "ramp_tail"
    laneRest.Geometry = "lane_rest"
    laneRest.processEnabled = TRUE
    inlaneLeftIf.Owner = sensorMode
    inlaneLeftIf.sensor = inlaneLeft
    inlaneLeftIf.AutoOn = TRUE
    inlaneLeftIf.AutoOff = TRUE
    inlaneRightIf.Owner = sensorMode
    inlaneRightIf.sensor = inlaneRight
    inlaneRightIf.AutoOn = TRUE
    inlaneRightIf.AutoOff = TRUE
    ramp.Owner = sensorMode
    ramp.head = rampHead
    ramp.tail = rampTail
    ramp.threshold = 3.0
    ramp.AutoOn = TRUE
    ramp.AutoOff = TRUE
    spin.geometry = "spinner_flap"
    spinTurns.Owner = sensorMode
    spinTurns.Resource = spin
    spinTurns.AutoOn = TRUE
    spinTurns.AutoOff = TRUE
    inlaneScore.data = 100
    rampScore.data = 1000
    inlaneBall.Number = -1
    lastEscape.Number = -1

    inlaneLeftIf.connect(entered, inlaneScore, cast)
    inlaneRightIf.connect(entered, inlaneScore, cast)
    inlaneLeftIf.connect(enteredList, inlaneBall, set)
    inlaneRightIf.connect(enteredList, inlaneBall, set)
    ramp.connect(hit, rampScore, cast)
    return
