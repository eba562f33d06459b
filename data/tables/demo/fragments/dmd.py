# The demo table's display, to be merged into GL/skeleton_00.py: the score
# at the top and the balls left at the bottom of a background interface,
# and a message over them for a second on each bumper hit. The connections
# that tie it to the game and the bumpers are in dmd.connections.txt.
#
# ScoreText.cast takes the score (Score's "setted"), BallText.cast the
# ball count (Balls' "setted"), HitEmit.emit a bumper's "hit". The font
# is the demo's small.dmf of data_steam/tables/demo/dmd/.
bd = "DemoDisplay"
def build():
    setupTypeTable([
        "Font",
        "Message",
        "DMInterface",
        "Event",
        "EventEmiter",
        "Cast_INT_STRING",
        "DotMatrixClearer",
    ])
    font = create(0, "DemoFont")
    scoreMsg = create(1, "ScoreMsg")
    ballMsg = create(1, "BallMsg")
    hitMsg = create(1, "HitMsg")
    statusDmi = create(2, "StatusDMI")
    hitDmi = create(2, "HitDMI")
    scoreEvent = create(3, "ScoreEvent")
    ballEvent = create(3, "BallEvent")
    hitEvent = create(3, "HitEvent")
    scoreEmit = create(4, "ScoreEmit")
    ballEmit = create(4, "BallEmit")
    hitEmit = create(4, "HitEmit")
    scoreText = create(5, "ScoreText")
    ballText = create(5, "BallText")
    clearer = create(6, "DisplayClearer")
    font.font_file = "small.dmf"
    font.space1 = 1
    font.space2 = 3
    font.AllCaps = True
    # The status texts stay until replaced by a text of the same template.
    scoreMsg.msg = "$"
    scoreMsg.font = font
    scoreMsg.horizontal = "Center"
    scoreMsg.vertical = "P4"
    scoreMsg.time = 0.0
    scoreMsg.ReplaceOnly = True
    ballMsg.msg = "BALLS $"
    ballMsg.font = font
    ballMsg.horizontal = "Center"
    ballMsg.vertical = "P20"
    ballMsg.time = 0.0
    ballMsg.ReplaceOnly = True
    hitMsg.msg = "BUMPER!"
    hitMsg.font = font
    hitMsg.horizontal = "Center"
    hitMsg.vertical = "Center"
    hitMsg.time = 1.0
    # The status interface keeps running unseen under a hit message.
    statusDmi.priorityDelta = 10
    statusDmi.ClearIfNotVisible = False
    hitDmi.priorityDelta = 30
    hitDmi.userClearAllowed = True
    scoreEvent.msg = scoreMsg
    scoreEvent.OnlyShowIfAvailable = False
    ballEvent.msg = ballMsg
    ballEvent.OnlyShowIfAvailable = False
    hitEvent.msg = hitMsg
    scoreEmit.key = scoreEvent
    scoreEmit.DMI = statusDmi
    ballEmit.key = ballEvent
    ballEmit.DMI = statusDmi
    hitEmit.key = hitEvent
    hitEmit.DMI = hitDmi
    scoreText.formating = "%d"
    ballText.formating = "%d"
    scoreText.connect(signal, scoreEmit, emitWithData)
    ballText.connect(signal, ballEmit, emitWithData)
    return
