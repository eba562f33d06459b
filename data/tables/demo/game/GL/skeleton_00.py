# The demo table's logic: a ball waits in the plunger lane; Start gives three
# balls; a launch starts the score ticking (10 points every half second while
# the ball is in play); a drain takes a ball and stops the ticking; with no
# ball left the game is over.
#
# The runner's ball handling calls Start.cast, Launch.cast and Drain.cast
# (see physics.cfg) and reads Game.Number to know whether a game runs.
bd = "Demo"
def build():
    setupTypeTable([
        "Cast_VOID_INT",
        "IntNumber",
        "TestINT_VOID",
        "Timer",
        "Cast_VOID_FLOAT",
        "Cast_INT_VOID",
    ])
    start = create(0, "Start")
    balls = create(1, "Balls")
    ballsLeft = create(2, "BallsLeft")
    playing = create(0, "Playing")
    over = create(0, "Over")
    game = create(1, "Game")
    launch = create(4, "Launch")
    drain = create(0, "Drain")
    stopScoring = create(5, "StopScoring")
    scoreTimer = create(3, "ScoreTimer")
    scoreTick = create(0, "ScoreTick")
    score = create(1, "Score")
    rearm = create(5, "Rearm")
    rearmDelay = create(4, "RearmDelay")
    start.data = 3
    balls.Number = 0
    ballsLeft.limit = 0
    playing.data = 1
    over.data = 0
    game.Number = 0
    launch.data = 0.5
    drain.data = 1
    scoreTick.data = 10
    score.Number = 0
    rearmDelay.data = 0.5
    # Start: three balls; the ball count decides whether a game runs.
    start.connect(signal, balls, set)
    balls.connect(changed, ballsLeft, test)
    ballsLeft.connect(over, playing, cast)
    ballsLeft.connect(equals, over, cast)
    playing.connect(signal, game, set)
    over.connect(signal, game, set)
    # A drain takes a ball; any change of the count stops the scoring.
    drain.connect(signal, balls, sub)
    balls.connect(old, stopScoring, cast)
    stopScoring.connect(signal, scoreTimer, cancel)
    # A launch starts the scoring; every tick re-arms the timer.
    launch.connect(signal, scoreTimer, setAlarmDelta)
    scoreTimer.connect(alarm, scoreTick, cast)
    scoreTick.connect(signal, score, add)
    score.connect(changed, rearm, cast)
    rearm.connect(signal, rearmDelay, cast)
    rearmDelay.connect(signal, scoreTimer, setAlarmDelta)
    return
