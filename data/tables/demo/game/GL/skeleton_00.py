# The demo table's logic: a game of three balls run by the ball manager,
# with flippers, slingshots, bumpers, a magnet, a diverter gate, a
# vari-target, a pop-up button, a moving flag, inlane sensors, a ramp, a
# spinner, a dot-matrix display, a lamp on each scoring element and three
# views the player steps through with the view button.
#
# The ball waits at the bottom of the plunger lane (0.2435, 0.0136, 0.4855:
# the right edge of the playfield, near the player), inside the LaneRest
# sensor, the launcher's ball house. The start button asks the ball manager
# for a one-player game; each new ball is a manual launch request; the launcher's
# "prepareBall" puts the ball on the lane node and reports it prepared. The
# player's plunger fires it and the ball saver keeps the first five seconds
# safe: a ball lost inside that window comes back with an automatic kick up
# the lane. A ball kept in play for one and a half seconds earns the game's
# one extra ball. Points come from play: a ramp shot scores 1000, a
# vari-target lock 2500 and each hit of it 500, the pop-up button 250, a
# bumper 100, an inlane 100, a spinner turn 10 and a slingshot 10. A drain
# (the outhole between the flippers or an outlane, y below -0.05) ends the
# ball after a one second bonus pause; after the third ball the game is over
# and its score is offered to the table's high-score list. A game played to
# its end earns the table's trophy.
#
# The player's buttons reach the logic through two controller interfaces:
# Controls, the flippers (LeftFlipper/RightFlipper.setPower), and
# Launch_kontroll, the launch button, which starts a game while none runs,
# and the plunger, whose pull and release fire the ball lying in the lane
# through the Plunger mover (see the end of the file). A ball that leaves through the outhole enters
# the Outhole sensor, which tells the ball manager (Game.ballout). The model's nodes are in ../../models/table.txt.
bd = "Demo"
def build():
    setupTypeTable([
        "StickBarrier",
        "BallManager",
        "PlungerLauncher",
        "BallSaver",
        "Ball",
        "BallMoverNG",
        "BallManagerInterface",
        "Ballout",
        "ReplicatorVOID",
        "Cast_VOID_INT",
        "Cast_INT_VOID",
        "Cast_VOID_FLOAT",
        "BOOL2VOID",
        "Timer",
        "IntNumber",
        "Arm",
        "SlingShot",
        "Bumper",
        "PointMagnet",
        "PointMagnetInterface",
        "FakeResourceOwner",
        "BumperInterface",
        "SlingShotInterface",
        "ResourceOwner",
        "Diverter",
        "DiverterInterface",
        "VariTarget",
        "VariTargetInterface",
        "Collider",
        "Button",
        "ObjectMover2",
        "ObjectMoverInterface",
        "PolySensor",
        "SensorInterface",
        "Ramp",
        "Spinner",
        "SpinnerInterface",
        "Font",
        "Message",
        "DMInterface",
        "Event",
        "EventEmiter",
        "Cast_INT_STRING",
        "DotMatrixClearer",
        "ScoreBoard",
        "Score",
        "NudgeManager",
        "TiltBox",
        "ScoreDisplaySetup",
        "Mechanics",
        "Sample",
        "JukeBox",
        "Light",
        "LampList8",
        "Flash",
        "RunningLight_idx",
        "SingleLightController",
        "LightController",
        "HighScoreInterface",
        "TableSettingsInterface",
        "Cast_VOID_STRING",
        "OperatorMenu",
        "GUIMenu",
        "GUIQuestion",
        "ReplicatorFocus",
        "BookingINT",
        "BookingInterface_INT",
        "Setting",
        "SettingsHandler",
        "GUISoundTester",
        "StartSignal",
        "MaterialPhysicsDescriptor",
        "TablePyhicsDescriptor",
        "CaseINT4",
        "CameraManagerNG",
        "BallTrackingCamera",
        "AchievementAndTrophyBox",
        "InitialsConsole",
        "StringBase",
        "DotmatrixAnimation",
        "String",
        "DMING",
        "GLControllerInterface",
        "Cast_VOID_BOOL",
        "FloatNumber",
        "TestFLOAT",
        "BaseMathFLOAT",
        "ReplicatorINT",
    ])
    stuck = create(0, "Stuck")
    game = create(1, "Game")
    launcher = create(2, "Launcher")
    saver = create(3, "Saver")
    ball = create(4, "Ball")
    toLane = create(5, "ToLane")
    kicker = create(5, "Kicker")
    info = create(6, "Info")
    drained = create(7, "Drained")
    serve = create(8, "Serve")
    kick = create(8, "Kick")
    launched = create(8, "Launched")
    ballOut = create(8, "BallOutSequence")
    notes = create(8, "Notes")
    start = create(9, "Start")
    ballZero = create(9, "BallZero")
    kickBall = create(9, "KickBall")
    playerUp = create(10, "PlayerUp")
    bonusArm = create(11, "BonusArm")
    extraArm = create(11, "ExtraArm")
    autoCheck = create(12, "AutoCheck")
    bonusDelay = create(13, "BonusDelay")
    extraTimer = create(13, "ExtraTimer")
    score = create(14, "Score")
    balls = create(14, "Balls")
    modesOn = create(8, "ModesOn")
    ballTick = create(9, "BallTick")
    # Playfield elements.
    left = create(15, "LeftFlipper")
    right = create(15, "RightFlipper")
    leftSling = create(16, "LeftSling")
    rightSling = create(16, "RightSling")
    bumperLeft = create(17, "BumperLeft")
    bumperRight = create(17, "BumperRight")
    bumperBottom = create(17, "BumperBottom")
    magnet = create(18, "MagnetCore")
    magnetSwitch = create(19, "Magnet")
    playfield = create(20, "Playfield")
    bumperLeftMode = create(21, "BumperLeftMode")
    leftSlingMode = create(22, "LeftSlingMode")
    mode = create(23, "ElementsMode")
    gate = create(24, "OrbitGate")
    gateIf = create(25, "OrbitGateIf")
    target = create(26, "LeftTarget")
    targetIf = create(27, "LeftTargetIf")
    buttonBody = create(28, "PopUpCollider")
    button = create(29, "PopUp")
    flag = create(30, "Flag")
    flagIf = create(31, "FlagIf")
    flagToB = create(9, "FlagToB")
    # Sensors, ramp and spinner.
    sensorMode = create(23, "SensorMode")
    inlaneLeft = create(32, "InlaneLeft")
    inlaneRight = create(32, "InlaneRight")
    rampHead = create(32, "RampHead")
    rampTail = create(32, "RampTail")
    laneRest = create(32, "LaneRest")
    outhole = create(32, "Outhole")
    inlaneLeftIf = create(33, "InlaneLeftIf")
    inlaneRightIf = create(33, "InlaneRightIf")
    ramp = create(34, "LeftRamp")
    spin = create(35, "Spin")
    spinTurns = create(36, "SpinTurns")
    inlaneScore = create(9, "InlaneScore")
    rampScore = create(9, "RampScore")
    bumperScore = create(9, "BumperScore")
    slingScore = create(9, "SlingScore")
    targetScore = create(9, "TargetScore")
    lockScore = create(9, "LockScore")
    buttonScore = create(9, "ButtonScore")
    spinScore = create(9, "SpinScore")
    spinTurn = create(10, "SpinTurn")
    inlaneBall = create(14, "InlaneBall")
    lastEscape = create(14, "LastEscape")
    # Display.
    font = create(37, "DemoFont")
    scoreMsg = create(38, "ScoreMsg")
    ballMsg = create(38, "BallMsg")
    hitMsg = create(38, "HitMsg")
    statusDmi = create(39, "StatusDMI")
    hitDmi = create(39, "HitDMI")
    scoreEvent = create(40, "ScoreEvent")
    ballEvent = create(40, "BallEvent")
    hitEvent = create(40, "HitEvent")
    scoreEmit = create(41, "ScoreEmit")
    ballEmit = create(41, "BallEmit")
    hitEmit = create(41, "HitEmit")
    scoreText = create(42, "ScoreText")
    ballText = create(42, "BallText")
    clearer = create(43, "DisplayClearer")
    # Score, tilt and the button's mechanism.
    board = create(44, "Board")
    points = create(45, "Points")
    nudge = create(46, "Nudge")
    tiltBox = create(47, "TiltBox")
    scoreSetup = create(48, "ScoreSetup")
    playersMsg = create(38, "PlayersMsg")
    buttonMech = create(49, "PopUpMech")
    # Sounds (data_steam/sfx.qdp) and the splitters that feed them.
    bumperSound = create(50, "BumperSound")
    slingSound = create(50, "SlingSound")
    flipperSound = create(50, "FlipperSound")
    drainSound = create(50, "DrainSound")
    bumperHit = create(8, "BumperHit")
    slingHit = create(8, "SlingHit")
    lockHit = create(8, "LockHit")
    leftPower = create(8, "LeftPower")
    rightPower = create(8, "RightPower")
    drainHit = create(8, "DrainHit")
    music = create(50, "Music")
    jukebox = create(51, "JukeBox")
    # The table's one trophy: the model's "trophy_1", achievement 0 of the
    # table's record, earned by playing a game to its end.
    trophy = create(76, "GameTrophy")
    over = create(8, "GameOver")

    game.noBalls = 3
    game.ExtraPerBall = 1
    saver.defaultTime = 5.0
    ball.index = 0
    ball.Geometry = "ball.qdm"
    ball.defaultShadowLevel = "default_shadow"
    # "plungerLane" is the lane start with its x axis pointing up the lane.
    toLane.Geometry = "plungerLane"
    kicker.Geometry = "plungerLane"
    kicker.launchPower = 3.8
    start.data = 1
    ballZero.data = 0
    kickBall.data = 0
    # The bonus pause: a second from the ball's fall through the outhole.
    # The outhole sensor reports it in the logic frame after the table step
    # that saw it, one step (1/240 s) later.
    bonusArm.data = 0.9958333
    extraArm.data = 1.5
    score.Number = 0
    balls.Number = 0
    ballTick.data = 1
    launcher.ballHouse = laneRest
    stuck.LegalSensor_1 = laneRest
    # A ball lying still for three seconds where no flipper or sensor holds
    # it is out of the player's reach: the watchdog puts it back into the
    # plunger lane and kicks it up the lane.
    stuck.autoEscapeHandle = TRUE
    stuck.stickTimeOut = 3.0

    # Flippers, slingshots, bumpers and the magnet: the playfield mode
    # always runs.
    left.geometry = "LeftFlipper"
    right.geometry = "RightFlipper"
    leftSling.geometry1 = "LeftSlingLower"
    leftSling.geometry2 = "LeftSlingUpper"
    leftSling.velocity = 0.005
    leftSling.strength = 4.0
    leftSling.base_strength = 0.6
    leftSling.randomness = 0.2
    leftSling.processEnabled = TRUE
    rightSling.geometry1 = "RightSlingLower"
    rightSling.geometry2 = "RightSlingUpper"
    rightSling.velocity = 0.005
    rightSling.strength = 4.0
    rightSling.base_strength = 0.6
    rightSling.randomness = 0.2
    rightSling.processEnabled = TRUE
    bumperLeft.geometry = "BumperLeft"
    bumperLeft.velocity = 0.1
    bumperLeft.strength = 0.8
    bumperLeft.randomness = 0.2
    bumperLeft.processEnabled = TRUE
    bumperLeft.Animation = "bumperCapLeft"
    bumperLeft.Clipname = "hit"
    bumperRight.geometry = "BumperRight"
    bumperRight.velocity = 0.1
    bumperRight.strength = 0.8
    bumperRight.randomness = 0.2
    bumperRight.processEnabled = TRUE
    bumperRight.Animation = "bumperCapRight"
    bumperRight.Clipname = "hit"
    bumperBottom.geometry = "BumperBottom"
    bumperBottom.velocity = 0.1
    bumperBottom.strength = 0.8
    bumperBottom.randomness = 0.2
    bumperBottom.processEnabled = TRUE
    bumperBottom.Animation = "bumperCapBottom"
    bumperBottom.Clipname = "hit"
    magnet.geometry = "MagnetCentre"
    magnetSwitch.Owner = playfield
    magnetSwitch.Resource = magnet
    magnetSwitch.strength = 0.0005
    bumperLeftMode.Owner = playfield
    bumperLeftMode.Resource = bumperLeft
    bumperLeftMode.strength = 1.2
    leftSlingMode.Owner = playfield
    leftSlingMode.Resource = leftSling

    # Gate, vari-target, button and flag: ElementsMode runs while a game is
    # on. A hit drives the button's mechanism in; it pops out again at once.
    gate.geometry = "orbit_gate"
    gate.ContactRegistrationVelocity = 0.05
    gateIf.Owner = mode
    gateIf.Resource = gate
    gateIf.AutoOn = TRUE
    target.geometry = "left_target"
    target.maxDistance = 0.015
    target.lockTime = 0.5
    target.strength = 300.0
    target.massInverse = 20.0
    targetIf.Owner = mode
    targetIf.Resource = target
    targetIf.AutoOn = TRUE
    buttonBody.geometry = "popup_button"
    buttonBody.ContactRegistrationVelocity = 0.1
    button.Owner = mode
    button.Collider = buttonBody
    button.Mechanics = buttonMech
    buttonMech.Animation = "popupButton"
    buttonMech.clip0 = "out"
    buttonMech.clip1 = "in"
    buttonMech.state = 0
    button.AutoOn = TRUE
    button.AutoOut = TRUE
    # The flag stands on mark A; a vari-target lock moves it to mark B.
    flag.geometry = "flag"
    flag.position_00 = "flag_mark_a"
    flag.position_01 = "flag_mark_b"
    flag.default = 0
    flagIf.Owner = mode
    flagIf.Resource = flag
    flagToB.data = 1

    # Sensors: SensorMode runs while a game is on.
    sensorMode.priority = 10
    inlaneLeft.Geometry = "inlane_left"
    inlaneRight.Geometry = "inlane_right"
    rampHead.Geometry = "ramp_head"
    rampTail.Geometry = "ramp_tail"
    laneRest.Geometry = "lane_rest"
    laneRest.processEnabled = TRUE
    outhole.Geometry = "outhole"
    outhole.processEnabled = TRUE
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
    bumperScore.data = 100
    slingScore.data = 10
    targetScore.data = 500
    lockScore.data = 2500
    buttonScore.data = 250
    spinScore.data = 10
    inlaneBall.Number = -1
    lastEscape.Number = -1

    # Display: the score at the top, the balls served at the bottom, a
    # message for a second on each bumper hit.
    font.font_file = "small.dmf"
    font.space1 = 1
    font.space2 = 3
    font.AllCaps = True
    scoreMsg.msg = "$"
    scoreMsg.font = font
    scoreMsg.horizontal = "Center"
    scoreMsg.vertical = "P4"
    scoreMsg.time = 0.0
    scoreMsg.ReplaceOnly = True
    ballMsg.msg = "$"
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
    playersMsg.msg = "$"
    playersMsg.font = font
    playersMsg.horizontal = "Center"
    playersMsg.vertical = "P12"
    playersMsg.time = 0.0
    playersMsg.ReplaceOnly = True
    # The ball manager keeps the score, player and ball messages on the
    # status interface.
    scoreSetup.pointsMsg = scoreMsg
    scoreSetup.playersMsg = playersMsg
    scoreSetup.ballsLeftMsg = ballMsg
    game.DefaultScoreDisplaySetup = scoreSetup
    game.DMI = statusDmi
    scoreText.formating = "%d"
    ballText.formating = "%d"

    # Sounds: a bumper, slingshot, flipper and drain sample each.
    bumperSound.sample = "demo_bumper"
    bumperSound.vol = 0.8
    bumperSound.maxRepeat = 0.05
    slingSound.sample = "demo_slingshot"
    slingSound.maxRepeat = 0.05
    flipperSound.sample = "demo_flipper"
    flipperSound.vol = 0.6
    drainSound.sample = "demo_drain"
    # The music loop plays from the start of a game.
    music.sample = "demo_music"
    jukebox.sample = music

    # Game start and the launch of each new ball (the player's selection
    # reaches the launcher through the display's block below).
    start.connect(signal, game, startGame)
    game.connect(shootAgain, launcher, launchManual)
    game.connect(autoLaunchNeed, launcher, launchAuto)
    launcher.connect(autoLaunchNeed, launcher, launchAuto)
    launcher.connect(prepareBall, serve, input)
    serve.connect(Signal1, ballZero, cast)
    ballZero.connect(signal, toLane, move)
    serve.connect(Signal2, launcher, ballPrepared)
    serve.connect(Signal3, launcher, getAutoLaunch)
    serve.connect(Signal4, ballTick, cast)
    ballTick.connect(signal, balls, add)
    # An automatic launch kicks the ball up the lane at once.
    launcher.connect(AutoLaunch, autoCheck, boolean)
    autoCheck.connect(true, kick, input)
    kick.connect(Signal1, kickBall, cast)
    kickBall.connect(signal, kicker, launch)
    kick.connect(Signal2, launched, input)
    # A fired ball: the launcher counts it, the extra-ball timer runs.
    launched.connect(Signal1, launcher, ballLaunched)
    launched.connect(Signal2, extraArm, cast)
    extraArm.connect(signal, extraTimer, setAlarmDelta)
    extraTimer.connect(alarm, info, extraBallReached)

    # A drained ball goes back into the lane; the end of a ball finishes
    # after the bonus pause.
    game.connect(hideBall, toLane, move)
    outhole.connect(enteredList, game, ballout)
    drained.connect(ballout, drainHit, input)
    drainHit.connect(Signal1, notes, input)
    drainHit.connect(Signal2, drainSound, play)
    game.connect(startBallOutGame, ballOut, input)
    ballOut.connect(Signal1, bonusArm, cast)
    bonusArm.connect(signal, bonusDelay, setAlarmDelta)
    ballOut.connect(Signal2, extraTimer, cancel)
    bonusDelay.connect(alarm, game, balloutFinished)
    # The end of the game passes the high-score road first (below).

    # The game modes run from the game's start to its end.
    game.connect(StartStartGameGame, modesOn, input)
    modesOn.connect(Signal1, sensorMode, activate)
    modesOn.connect(Signal2, mode, activate)
    modesOn.connect(Signal3, jukebox, play)
    game.connect(gameOver, over, input)
    over.connect(Signal1, sensorMode, deactivate)
    over.connect(Signal2, trophy, earned)
    trophy.index = 0

    # Hard nudges count towards a tilt: warnings, the tilt and its end show
    # in the runner's trace (the warnings and the tilt through the display's
    # block below).
    nudge.connect(reseted, notes, input)
    tiltBox.connect(tiltActivated, notes, input)
    tiltBox.connect(tiltReseted, notes, input)
    # The saver's window and the extra ball show in the runner's trace.
    saver.connect(on, notes, input)
    saver.connect(off, notes, input)
    saver.connect(ballSaved, notes, input)
    info.connect(extraBallAccepted, notes, input)
    info.connect(extraBallDenied, notes, input)
    # A signal has one connection (a later one replaces it): a signal that
    # feeds several objects goes through a splitter. The slingshots' hits
    # show in the trace, play the slingshot's sample and score.
    leftSling.connect(hit, slingHit, input)
    rightSling.connect(hit, slingHit, input)
    slingHit.connect(Signal1, notes, input)
    slingHit.connect(Signal2, slingSound, play)
    slingHit.connect(Signal3, slingScore, cast)

    # Scoring from play.
    inlaneLeftIf.connect(entered, inlaneScore, cast)
    inlaneRightIf.connect(entered, inlaneScore, cast)
    inlaneLeftIf.connect(enteredList, inlaneBall, set)
    inlaneRightIf.connect(enteredList, inlaneBall, set)
    inlaneScore.connect(signal, points, addScore)
    ramp.connect(hit, rampScore, cast)
    rampScore.connect(signal, points, addScore)
    # A turn either way scores (through its tick, below).
    spinTurn.connect(signal, spinScore, cast)
    spinScore.connect(signal, points, addScore)
    slingScore.connect(signal, points, addScore)
    bumperScore.connect(signal, points, addScore)
    targetIf.connect(targetLocked, lockHit, input)
    lockHit.connect(Signal1, lockScore, cast)
    targetScore.connect(signal, points, addScore)
    lockScore.connect(signal, points, addScore)
    button.connect(pressed, buttonScore, cast)
    buttonScore.connect(signal, points, addScore)
    # Awards pass through the score board; Score follows its total.
    board.connect(score, score, set)
    stuck.connect(Escaped, lastEscape, set)
    lockHit.connect(Signal2, flagToB, cast)
    flagToB.connect(signal, flagIf, move)

    # The display follows the bumpers; the ball manager shows the score.
    bumperLeft.connect(hit, bumperHit, input)
    bumperRight.connect(hit, bumperHit, input)
    bumperBottom.connect(hit, bumperHit, input)
    bumperHit.connect(Signal1, hitEmit, emit)
    bumperHit.connect(Signal4, bumperScore, cast)
    # Both flippers held together clear the bumper message.
    left.connect(PowerOn__, leftPower, input)
    left.connect(PowerOff__, clearer, arm_1_down)
    right.connect(PowerOn__, rightPower, input)
    right.connect(PowerOff__, clearer, arm_2_down)
    leftPower.connect(Signal1, clearer, arm_1_up)
    leftPower.connect(Signal2, flipperSound, play)
    rightPower.connect(Signal1, clearer, arm_2_up)
    rightPower.connect(Signal2, flipperSound, play)

    # Lamps: a lamp per scoring element, the attract wave.
    lampBumperLeft = create(52, "LampBumperLeft")
    lampBumperRight = create(52, "LampBumperRight")
    lampBumperBottom = create(52, "LampBumperBottom")
    lampPopUp = create(52, "LampPopUp")
    lampTarget = create(52, "LampTarget")
    lampRamp = create(52, "LampRamp")
    lampInlaneLeft = create(52, "LampInlaneLeft")
    lampInlaneRight = create(52, "LampInlaneRight")
    inserts = create(53, "Inserts")
    hitFlash = create(54, "HitFlash")
    attractFx = create(55, "AttractFx")
    bumperLeftLamp = create(56, "BumperLeftLamp")
    bumperRightLamp = create(56, "BumperRightLamp")
    bumperBottomLamp = create(56, "BumperBottomLamp")
    popUpLamp = create(56, "PopUpLamp")
    targetLamp = create(56, "TargetLamp")
    rampLamp = create(56, "RampLamp")
    inlaneLeftLamp = create(56, "InlaneLeftLamp")
    inlaneRightLamp = create(56, "InlaneRightLamp")
    attractWave = create(57, "AttractWave")
    attractTimer = create(13, "AttractTimer")
    attractArm = create(11, "AttractArm")
    attractTick = create(8, "AttractTick")
    bumperLamps = create(8, "BumperLamps")
    # Each lamp lights its insert in front of its element.
    lampBumperLeft.geometry = "lamp_bumper_left"
    lampBumperRight.geometry = "lamp_bumper_right"
    lampBumperBottom.geometry = "lamp_bumper_bottom"
    lampPopUp.geometry = "lamp_popup"
    lampTarget.geometry = "lamp_target"
    lampRamp.geometry = "lamp_ramp"
    lampInlaneLeft.geometry = "lamp_inlane_left"
    lampInlaneRight.geometry = "lamp_inlane_right"
    inserts.Lamp_00 = lampBumperLeft
    inserts.Lamp_01 = lampBumperRight
    inserts.Lamp_02 = lampBumperBottom
    inserts.Lamp_03 = lampPopUp
    inserts.Lamp_04 = lampTarget
    inserts.Lamp_05 = lampRamp
    inserts.Lamp_06 = lampInlaneLeft
    inserts.Lamp_07 = lampInlaneRight
    # A score flashes the element's lamp twice; at priority 9 the lamp is
    # handed back when the flash ends.
    hitFlash.count = 4
    hitFlash.onTime = 0.06
    hitFlash.offTime = 0.06
    bumperLeftLamp.lamp = lampBumperLeft
    bumperRightLamp.lamp = lampBumperRight
    bumperBottomLamp.lamp = lampBumperBottom
    popUpLamp.lamp = lampPopUp
    targetLamp.lamp = lampTarget
    rampLamp.lamp = lampRamp
    inlaneLeftLamp.lamp = lampInlaneLeft
    inlaneRightLamp.lamp = lampInlaneRight
    bumperLeftLamp.prg = hitFlash
    bumperRightLamp.prg = hitFlash
    bumperBottomLamp.prg = hitFlash
    popUpLamp.prg = hitFlash
    targetLamp.prg = hitFlash
    rampLamp.prg = hitFlash
    inlaneLeftLamp.prg = hitFlash
    inlaneRightLamp.prg = hitFlash
    bumperLeftLamp.priority = 9
    bumperRightLamp.priority = 9
    bumperBottomLamp.priority = 9
    popUpLamp.priority = 9
    targetLamp.priority = 9
    rampLamp.priority = 9
    inlaneLeftLamp.priority = 9
    inlaneRightLamp.priority = 9
    # The attract wave runs along the eight lamps every 1.5 s.
    attractFx.delta = 0.08
    attractFx.count = 2
    attractFx.onTime = 0.15
    attractFx.offTime = 0.25
    attractWave.lamplist = inserts
    attractWave.prg = attractFx
    attractWave.priority = 5
    attractArm.data = 1.5
    attractArm.connect(signal, attractTimer, setAlarmDelta)
    attractTimer.connect(alarm, attractTick, input)
    attractTick.connect(Signal1, attractWave, activate)
    attractTick.connect(Signal2, attractArm, cast)
    # A signal has one connection: the lamps take signals the game leaves
    # free, or further outputs of its replicators.
    bumperHit.connect(Signal3, bumperLamps, input)
    bumperLamps.connect(Signal1, bumperLeftLamp, activate)
    bumperLamps.connect(Signal2, bumperRightLamp, activate)
    bumperLamps.connect(Signal3, bumperBottomLamp, activate)
    popUpCast = create(10, "PopUpLampCast")
    button.connect(stateChangeStart, popUpCast, cast)
    popUpCast.connect(signal, popUpLamp, activate)
    targetIf.connect(targetUnlocked, targetLamp, activate)
    rampLampCast = create(10, "RampLampCast")
    ramp.connect(hitWithBall, rampLampCast, cast)
    rampLampCast.connect(signal, rampLamp, activate)
    inlaneLeftIf.connect(leaved, inlaneLeftLamp, activate)
    inlaneRightIf.connect(leaved, inlaneRightLamp, activate)
    # The table's reset starts the attract wave, which runs every 1.5 s.
    game.connect(RESET, attractArm, cast)

    # High scores: when the game ends, the player's score is offered to the
    # table's high-score list. A score the list takes asks for the player's
    # initials (see the display below); once they are confirmed the score
    # goes into the profile with them. The game finishes when the entry ends,
    # or at once for a score the list does not take.
    highScores = create(58, "HighScores")
    settings = create(59, "Settings")
    gameEnd = create(8, "GameEnd")
    firstPlayer = create(9, "FirstPlayer")
    enterScore = create(10, "EnterScore")
    storeScore = create(8, "StoreScore")
    initials = create(77, "Initials")
    initialChars = create(78, "InitialChars")
    initialCursor = create(79, "InitialCursor")
    initialsText = create(80, "InitialsText")
    initialsStart = create(8, "InitialsStart")
    initialsEnd = create(8, "InitialsEnd")
    initialsArm = create(11, "InitialsArm")
    initialsTimer = create(13, "InitialsTimer")
    firstPlayer.data = 0
    # The delete mark "#" comes last: it is offered once a letter is in.
    initialChars.Value = "ABCDEFGHIJKLMNOPQRSTUVWXYZ#"
    initialCursor.filename = "cursor.dmm"
    initialCursor.fps = 4.0
    # The cursor blinks for as long as the entry runs.
    initialCursor.loop_start = 0
    initialCursor.loop_stop = 1
    initialCursor.loop_count = -1
    initials.Chars = initialChars
    initials.selector = initialCursor
    initials.initialLenght = 3
    # An entry nobody finishes ends after the console's timeout.
    initialsArm.data = 45.0
    game.connect(prepareGameOver, gameEnd, input)
    gameEnd.connect(Signal1, firstPlayer, cast)
    firstPlayer.connect(signal, highScores, evaluateHighScore)
    highScores.connect(notHighScore, game, gameOverPrepared)
    highScores.connect(inputInitial, enterScore, cast)
    enterScore.connect(signal, initials, getInitial)
    initials.connect(initial, initialsText, set)
    initials.connect(done, storeScore, input)
    storeScore.connect(Signal1, score, get)
    score.connect(number, settings, registerHighscore)
    storeScore.connect(Signal2, initialsText, get)
    initialsText.connect(String, settings, registerInitial)
    storeScore.connect(Signal3, settings, AddLocalHighScore)
    initials.connect(activated, initialsStart, input)
    initialsStart.connect(Signal1, initialsArm, cast)
    initialsArm.connect(signal, initialsTimer, setAlarmDelta)
    initialsTimer.connect(alarm, initials, cancel)
    initials.connect(deactivated, initialsEnd, input)
    initialsEnd.connect(Signal1, initialsTimer, cancel)
    initialsEnd.connect(Signal3, game, gameOverPrepared)

    # The operator menu, opened from the pause menu's entry. Its main menu
    # holds the audits, the adjustments and the sound tester; back from the
    # main menu asks whether to leave, and yes ends the menu: the table
    # resets and stores its audits and adjustments.
    # Pages start before the menu, whose start builds the tree: each page's
    # own start clears its link to its parent.
    auditGames = create(65, "AuditGames")
    auditBalls = create(65, "AuditBalls")
    gamesCount = create(66, "GamesCount")
    ballsCount = create(66, "BallsCount")
    adjMusic = create(67, "AdjMusic")
    soundTest = create(69, "SoundTest")
    opAudits = create(62, "OpAudits")
    opAdjust = create(62, "OpAdjust")
    opMain = create(62, "OpMain")
    opLeave = create(63, "OpLeave")
    opMainRep = create(64, "OpMainRep")
    opAuditRep = create(64, "OpAuditRep")
    opAdjustRep = create(64, "OpAdjustRep")
    opSettings = create(68, "OpSettings")
    opMenu = create(61, "OperatorMenu")
    opMenu.font = font
    opMain.tag = "MAIN"
    opAudits.tag = "AUD"
    opAudits.EntryName = "AUDITS"
    opAdjust.tag = "ADJ"
    opAdjust.EntryName = "ADJUSTMENTS"
    soundTest.EntryName = "SOUND TEST"
    opLeave.Line1 = "LEAVE THE OPERATOR MENU AND RETURN TO THE GAME"
    opLeave.Line2 = "AUDITS AND ADJUSTMENTS ARE KEPT"
    opLeave.TrueTxt = "YES"
    opLeave.FalseTxt = "NO"
    auditGames.EntryName = "GAMES STARTED"
    auditBalls.EntryName = "BALLS SERVED"
    gamesCount.Booking = auditGames
    ballsCount.Booking = auditBalls
    # The demo's one adjustment: nothing in the game reads it yet.
    adjMusic.EntryName = "MUSIC"
    adjMusic.value_0 = "ON"
    adjMusic.value_1 = "OFF"
    adjMusic.NormalFactory = 0
    opMenu.connect(Childs, opMain, parent)
    opMenu.connect(needAnExit, opLeave, setFocus)
    opLeave.connect(True, opMenu, end)
    opMain.connect(Childs, opMainRep, input)
    opMainRep.connect(Signal1, opAudits, parent)
    opMainRep.connect(Signal2, opAdjust, parent)
    opMainRep.connect(Signal3, soundTest, parent)
    opAudits.connect(Childs, opAuditRep, input)
    opAuditRep.connect(Signal1, auditGames, parent)
    opAuditRep.connect(Signal2, auditBalls, parent)
    opAdjust.connect(Childs, opAdjustRep, input)
    opAdjustRep.connect(Signal1, adjMusic, parent)
    # The audits count the games started and the balls served. A game starts
    # when the ball manager signals "Start" on its start signals; its call
    # for a start ("StartStartGameGame") also follows every game over.
    gameStart = create(70, "GameStart")
    gameStart.connect(Start, gamesCount, inc)
    serve.connect(Signal5, ballsCount, inc)
    # Sparks fly from the ball model's "sparks" emitter where the ball
    # strikes a bumper: the bumpers' posts are the only SuperRubber surface.
    # The descriptor repeats that surface's values of physics.cfg and the
    # table descriptor keeps every other physics value as it was.
    bumperRubber = create(71, "BumperRubber")
    bumperRubber.collisionParticleFxName = "sparks"
    bumperRubber.collisionParticleThresholdVelocity = 0.3
    bumperRubber.RestitutionCoefficient = 0.9
    bumperRubber.StaticFriction = 0.6
    bumperRubber.KineticFriction = 0.4
    tablePhysics = create(72, "TablePhysics")
    tablePhysics.SuperRubber = bumperRubber
    tablePhysics.BallCollisionNudgeLimit = 0.0
    # The physics plays the rolling loop while the ball rolls on the wooden
    # floor (a sample of the physics category, out of the sound test); the
    # descriptor repeats the floor's values of physics.cfg. The slingshots'
    # kick is heard through SlingSound.
    rollingLoop = create(50, "RollingLoop")
    rollingLoop.sample = "demo_rolling_LOOP"
    rollingLoop.efx = False
    wood = create(71, "WoodSurface")
    wood.RestitutionCoefficient = 0.3
    wood.StaticFriction = 0.3
    wood.KineticFriction = 0.15
    wood.RollingSfx = rollingLoop
    tablePhysics.Wood = wood
    # The ball is heard striking the metal arch and guides (one of two
    # rings, picked at random) and the rubber posts and slingshots; the
    # descriptors repeat those surfaces' values of physics.cfg.
    hitMetalA = create(50, "HitMetalA")
    hitMetalA.sample = "demo_hit_metal_a"
    hitMetalA.efx = False
    hitMetalB = create(50, "HitMetalB")
    hitMetalB.sample = "demo_hit_metal_b"
    hitMetalB.efx = False
    hitRubber = create(50, "HitRubber")
    hitRubber.sample = "demo_hit_rubber"
    hitRubber.efx = False
    metal = create(71, "MetalSurface")
    metal.RestitutionCoefficient = 0.35
    metal.StaticFriction = 0.15
    metal.KineticFriction = 0.08
    metal.ContactSound_A = hitMetalA
    metal.ContactSound_B = hitMetalB
    metal.SfxMinVelocity = 0.15
    metal.SfxMaxVelocity = 1.5
    metal.SfxMinVolume = 0.1
    tablePhysics.Metal = metal
    rubber = create(71, "RubberSurface")
    rubber.RestitutionCoefficient = 0.75
    rubber.StaticFriction = 0.6
    rubber.KineticFriction = 0.4
    rubber.ContactSound_A = hitRubber
    rubber.SfxMinVelocity = 0.2
    rubber.SfxMaxVelocity = 1.5
    rubber.SfxMinVolume = 0.1
    tablePhysics.Rubber = rubber

    # Cameras: the view button steps from the whole-table view to the low
    # view, to the ball-following view and back; the camera manager keeps
    # the player's choice in the table's permanent storage. Every camera
    # the manager shows sets the case to its index, so the next short press
    # activates the camera after it. Each view is a pair of the model's
    # camera nodes between two dummies (../../models/table.txt).
    nextCamera = create(73, "NextCamera")
    cameras = create(74, "Cameras")
    cameraTable = create(75, "CameraTable")
    cameraLow = create(75, "CameraLow")
    cameraBall = create(75, "CameraBall")
    cameraPress = create(9, "CameraPress")
    cameras.FixedCamera = "camera"
    cameras.SplitScreenFixedCamera = "camera"
    cameraTable.cameraName = "TABLE VIEW"
    cameraTable.index = 0
    cameraTable.centerDummy = "cam_centre"
    cameraTable.bottomLimitDummy = "cam_dummy_low"
    cameraTable.topLimitDummy = "cam_dummy_high"
    cameraTable.bottomCamera = "camera"
    cameraTable.topCamera = "camera"
    cameraLow.cameraName = "LOW VIEW"
    cameraLow.index = 1
    cameraLow.centerDummy = "cam_centre"
    cameraLow.bottomLimitDummy = "cam_dummy_low"
    cameraLow.topLimitDummy = "cam_dummy_high"
    cameraLow.bottomCamera = "camera_low"
    cameraLow.topCamera = "camera_low"
    cameraBall.cameraName = "BALL VIEW"
    cameraBall.index = 2
    cameraBall.centerDummy = "cam_centre"
    cameraBall.bottomLimitDummy = "cam_dummy_low"
    cameraBall.topLimitDummy = "cam_dummy_high"
    cameraBall.bottomCamera = "camera_follow_near"
    cameraBall.topCamera = "camera_follow_far"
    cameraPress.data = 0
    cameras.connect(cameraJustPressed, cameraPress, cast)
    cameraPress.connect(signal, nextCamera, input)
    cameras.connect(singleCameraSelected, nextCamera, case)
    nextCamera.connect(Signal1, cameraLow, activate)
    nextCamera.connect(Signal2, cameraBall, activate)
    nextCamera.connect(Signal3, cameraTable, activate)

    # ---- The display as the player reads it. The score stands in the large
    # score font at the top; the player and the ball in the text font along
    # the bottom. A game's end shows "GAME OVER", then the best entry of the
    # table's high-score list; a counted hard nudge shows a tilt warning and
    # the tilt itself "TILT". The small font stays the operator menu's.
    textFont = create(37, "DemoText")
    scoreFont = create(37, "DemoScore")
    textFont.font_file = "text.dmf"
    textFont.space1 = 1
    textFont.space2 = 4
    textFont.AllCaps = True
    scoreFont.font_file = "score.dmf"
    scoreFont.space1 = 2
    scoreFont.space2 = 6
    scoreFont.AllCaps = True
    scoreMsg.font = scoreFont
    scoreMsg.vertical = "P2"
    ballMsg.font = textFont
    ballMsg.horizontal = "Right"
    ballMsg.vertical = "P24"
    playersMsg.font = textFont
    playersMsg.horizontal = "Left"
    playersMsg.vertical = "P24"
    hitMsg.font = textFont
    # The player up: the ball manager names the player only in a game of
    # two or more; the demo names the one player too, at the same place.
    playerNo = create(14, "PlayerNo")
    playerShown = create(14, "PlayerShown")
    playerServe = create(8, "PlayerServe")
    playerText = create(42, "PlayerText")
    playerMsg = create(38, "PlayerMsg")
    playerEvent = create(40, "PlayerEvent")
    playerEmit = create(41, "PlayerEmit")
    playerNo.Number = 0
    playerShown.Number = 0
    playerText.formating = "%d"
    playerMsg.msg = "PLAYER $"
    playerMsg.font = textFont
    playerMsg.horizontal = "Left"
    playerMsg.vertical = "P24"
    playerMsg.time = 0.0
    playerMsg.ReplaceOnly = True
    playerEvent.msg = playerMsg
    playerEvent.OnlyShowIfAvailable = False
    playerEmit.key = playerEvent
    playerEmit.DMI = statusDmi
    game.connect(playerSelected, playerNo, set)
    playerNo.connect(setted, playerUp, cast)
    playerUp.connect(signal, playerServe, input)
    playerServe.connect(Signal1, launcher, launchManual)
    playerServe.connect(Signal2, playerNo, get)
    playerNo.connect(number, playerShown, set)
    playerServe.connect(Signal3, playerShown, inc1)
    playerServe.connect(Signal4, playerShown, get)
    playerShown.connect(number, playerText, cast)
    playerText.connect(signal, playerEmit, emitWithData)
    # Game over, then the high score, each for a few seconds over the score.
    showDmi = create(39, "ShowDMI")
    showDmi.priorityDelta = 20
    showDmi.userClearAllowed = True
    overMsg = create(38, "GameOverMsg")
    overEvent = create(40, "GameOverEvent")
    overEmit = create(41, "GameOverEmit")
    overMsg.msg = "GAME OVER"
    overMsg.font = textFont
    overMsg.horizontal = "Center"
    overMsg.vertical = "Center"
    overMsg.time = 3.0
    overEvent.msg = overMsg
    overEmit.key = overEvent
    overEmit.DMI = showDmi
    # The high score: "HIGH SCORE", the initials and the score, one line
    # each, for four seconds.
    bestTitleMsg = create(38, "BestTitleMsg")
    bestTitleEvent = create(40, "BestTitleEvent")
    bestTitleEmit = create(41, "BestTitleEmit")
    bestTitleMsg.msg = "HIGH SCORE"
    bestTitleMsg.font = textFont
    bestTitleMsg.horizontal = "Center"
    bestTitleMsg.vertical = "P1"
    bestTitleMsg.time = 4.0
    bestTitleEvent.msg = bestTitleMsg
    bestTitleEmit.key = bestTitleEvent
    bestTitleEmit.DMI = showDmi
    bestInitialsMsg = create(38, "BestInitialsMsg")
    bestInitialsEvent = create(40, "BestInitialsEvent")
    bestInitialsEmit = create(41, "BestInitialsEmit")
    bestInitialsMsg.msg = "$"
    bestInitialsMsg.font = textFont
    bestInitialsMsg.horizontal = "Center"
    bestInitialsMsg.vertical = "P12"
    bestInitialsMsg.time = 4.0
    bestInitialsEvent.msg = bestInitialsMsg
    bestInitialsEmit.key = bestInitialsEvent
    bestInitialsEmit.DMI = showDmi
    bestScoreMsg = create(38, "BestScoreMsg")
    bestScoreEvent = create(40, "BestScoreEvent")
    bestScoreEmit = create(41, "BestScoreEmit")
    bestScoreMsg.msg = "$"
    bestScoreMsg.font = textFont
    bestScoreMsg.horizontal = "Center"
    bestScoreMsg.vertical = "P23"
    bestScoreMsg.time = 4.0
    bestScoreEvent.msg = bestScoreMsg
    bestScoreEmit.key = bestScoreEvent
    bestScoreEmit.DMI = showDmi
    bestArm = create(11, "BestArm")
    bestTimer = create(13, "BestTimer")
    bestShow = create(8, "BestShow")
    bestFirst = create(9, "BestFirst")
    bestFirstScore = create(9, "BestFirstScore")
    bestScoreText = create(42, "BestScoreText")
    bestArm.data = 3.0
    bestFirst.data = 0
    bestFirstScore.data = 0
    bestScoreText.formating = "%d"
    bestArm.connect(signal, bestTimer, setAlarmDelta)
    bestTimer.connect(alarm, bestShow, input)
    bestShow.connect(Signal1, bestTitleEmit, emit)
    bestShow.connect(Signal2, bestFirst, cast)
    bestShow.connect(Signal3, bestFirstScore, cast)
    bestFirst.connect(signal, highScores, getInitial)
    bestFirstScore.connect(signal, highScores, getScore)
    highScores.connect(initial, bestInitialsEmit, emitWithData)
    highScores.connect(score, bestScoreText, cast)
    bestScoreText.connect(signal, bestScoreEmit, emitWithData)
    # Initials entry: "ENTER INITIALS" over the entry's text (the initials
    # so far, a blank and a dash for each one to come) until the entry ends.
    # The flippers move the selection through the letters, Return or the
    # plunger takes the selected one; a full entry is confirmed once more.
    initialsDmi = create(39, "InitialsDMI")
    initialsDmi.priorityDelta = 30
    initialsDmi.userClearAllowed = True
    initials.selectableFont = textFont
    guideMsg = create(38, "InitialsGuideMsg")
    guideEvent = create(40, "InitialsGuideEvent")
    guideEmit = create(41, "InitialsGuideEmit")
    guideMsg.msg = "ENTER INITIALS"
    guideMsg.font = textFont
    guideMsg.horizontal = "Center"
    guideMsg.vertical = "P1"
    guideMsg.time = 100000.0
    guideEvent.msg = guideMsg
    guideEmit.key = guideEvent
    guideEmit.DMI = initialsDmi
    enteredMsg = create(38, "InitialsEnteredMsg")
    enteredEvent = create(40, "InitialsEnteredEvent")
    enteredEmit = create(41, "InitialsEnteredEmit")
    enteredMsg.msg = "$"
    enteredMsg.font = textFont
    enteredMsg.horizontal = "Center"
    enteredMsg.vertical = "P16"
    enteredMsg.time = 100000.0
    enteredMsg.ReplaceOnly = True
    enteredEvent.msg = enteredMsg
    enteredEvent.OnlyShowIfAvailable = False
    enteredEmit.key = enteredEvent
    enteredEmit.DMI = initialsDmi
    # The strip of letters with the cursor under the selected one is the
    # console's own drawing, on a display interface of its own.
    initialsStrip = create(81, "InitialsStrip")
    initialsStrip.priorityDelta = 35
    # The entry's texts below show with it.
    initialsStrip.stopProcess = FALSE
    initialsStrip.connect(render, initials, render)
    initials.selector_Y = 24
    initials.char_width = 8
    initials.selector_width = 7
    initialsStart.connect(Signal2, guideEmit, emit)
    initialsStart.connect(Signal3, initialsStrip, setOn)
    initialsEnd.connect(Signal4, initialsStrip, setOff)
    # A change of the text shows it: a restored entry, which tells its text
    # again, leaves the display as it was.
    initialsText.connect(changed, enteredEmit, emitWithData)
    initialsEnd.connect(Signal2, initialsDmi, clear)
    # The table resets at a game's end, which clears the display and the
    # timers; the call for a start that follows every reset (and the
    # table's start) shows "GAME OVER", then the high score, until a game
    # starts.
    endShow = create(8, "GameEndShow")
    startClear = create(8, "ShowCleared")
    modesOn.connect(Signal4, endShow, input)
    endShow.connect(Signal1, overEmit, emit)
    endShow.connect(Signal2, bestArm, cast)
    playerServe.connect(Signal5, startClear, input)
    startClear.connect(Signal1, showDmi, clear)
    startClear.connect(Signal2, bestTimer, cancel)
    # Tilt warnings and the tilt, above everything but the operator menu.
    warnDmi = create(39, "WarnDMI")
    warnDmi.priorityDelta = 40
    warnDmi.userClearAllowed = True
    warnMsg = create(38, "TiltWarnMsg")
    warnEvent = create(40, "TiltWarnEvent")
    warnEmit = create(41, "TiltWarnEmit")
    warnMsg.msg = "TILT WARNING"
    warnMsg.font = textFont
    warnMsg.horizontal = "Center"
    warnMsg.vertical = "Center"
    warnMsg.time = 1.5
    warnEvent.msg = warnMsg
    warnEmit.key = warnEvent
    warnEmit.DMI = warnDmi
    tiltMsg = create(38, "TiltMsg")
    tiltEvent = create(40, "TiltEvent")
    tiltEmit = create(41, "TiltEmit")
    tiltMsg.msg = "TILT"
    tiltMsg.font = textFont
    tiltMsg.horizontal = "Center"
    tiltMsg.vertical = "Center"
    tiltMsg.time = 3.0
    tiltEvent.msg = tiltMsg
    tiltEmit.key = tiltEvent
    tiltEmit.DMI = warnDmi
    warned = create(8, "TiltWarned")
    tilted = create(8, "Tilted")
    nudge.connect(tiltWarn, warned, input)
    warned.connect(Signal1, notes, input)
    warned.connect(Signal2, warnEmit, emit)
    nudge.connect(tiltReached, tilted, input)
    tilted.connect(Signal1, notes, input)
    tilted.connect(Signal2, tiltEmit, emit)
    # ---- More of the table's sounds (none of them changes the game's
    # course). A bumper rings one of three strikes of its bell in turn: the
    # hit's second output goes through a case whose each output plays its
    # strike and selects the next one. The ramp's entrance is heard, and a
    # hit of the target passes through a replicator that scores it first,
    # then plays its knock.
    ringCast = create(9, "BumperRingCast")
    bumperRing = create(73, "BumperRing")
    ringA = create(8, "BumperRingA")
    ringB = create(8, "BumperRingB")
    ringC = create(8, "BumperRingC")
    bumperSoundB = create(50, "BumperSoundB")
    bumperSoundC = create(50, "BumperSoundC")
    rampSound = create(50, "RampSound")
    targetSound = create(50, "TargetSound")
    targetHit = create(8, "TargetHit")
    ringCast.data = 0
    bumperSoundB.sample = "demo_bumper_b"
    bumperSoundB.vol = 0.8
    bumperSoundB.maxRepeat = 0.05
    bumperSoundC.sample = "demo_bumper_c"
    bumperSoundC.vol = 0.8
    bumperSoundC.maxRepeat = 0.05
    rampSound.sample = "demo_ramp"
    rampSound.maxRepeat = 0.3
    targetSound.sample = "demo_target"
    targetSound.maxRepeat = 0.05
    bumperHit.connect(Signal2, ringCast, cast)
    ringCast.connect(signal, bumperRing, input)
    bumperRing.connect(Signal1, ringA, input)
    bumperRing.connect(Signal2, ringB, input)
    bumperRing.connect(Signal3, ringC, input)
    ringA.connect(Signal1, bumperSound, play)
    ringA.connect(Signal2, bumperRing, case2)
    ringB.connect(Signal1, bumperSoundB, play)
    ringB.connect(Signal2, bumperRing, case3)
    ringC.connect(Signal1, bumperSoundC, play)
    ringC.connect(Signal2, bumperRing, case1)
    rampHead.connect(entered, rampSound, play)
    targetIf.connect(hit, targetHit, input)
    targetHit.connect(Signal1, targetScore, cast)
    targetHit.connect(Signal2, targetSound, play)

    # The flipper buttons: the controller interface reads the table
    # controller's flipper state every logic frame and powers the flippers.
    controls = create(82, "Controls")
    flipperLimit = create(84, "FlipperLimit")
    leftOn = create(83, "LeftOn")
    leftOff = create(83, "LeftOff")
    rightOn = create(83, "RightOn")
    rightOff = create(83, "RightOff")
    flipperLimit.Number = 0.5
    controls.pressureLimit = flipperLimit
    controls.processEnabled = TRUE
    leftOn.data = TRUE
    leftOff.data = FALSE
    rightOn.data = TRUE
    rightOff.data = FALSE
    controls.connect(leftJustPressed, leftOn, cast)
    controls.connect(leftJustReleased, leftOff, cast)
    controls.connect(rightJustPressed, rightOn, cast)
    controls.connect(rightJustReleased, rightOff, cast)
    leftOn.connect(signal, left, setPower)
    leftOff.connect(signal, left, setPower)
    rightOn.connect(signal, right, setPower)
    rightOff.connect(signal, right, setPower)
    # Each turn of the spinner's flag scores, then ticks.
    spinSound = create(50, "SpinSound")
    spinTick = create(8, "SpinTick")
    spinSound.sample = "demo_spinner"
    spinSound.vol = 0.6
    spinSound.maxRepeat = 0.02
    spinTurns.connect(rotate, spinTick, input)
    spinTick.connect(Signal1, spinTurn, cast)
    spinTick.connect(Signal2, spinSound, play)

    # The start button and the plunger are the launch button (Space, Return,
    # pad A) as the launch controller reports it (the on-screen plunger
    # finds it by its name and mode). While no game runs a
    # press starts one; InGame is 1 from the game's start to its end. InPlay,
    # which the plunger asks, is 1 from the serve of a ball to its end (the
    # ball-out sequence or the game-over road), so that the ball put back
    # into the lane after a drain waits for its serve.
    inGame = create(14, "InGame")
    inPlay = create(14, "InPlay")
    playOn = create(70, "PlayOn")
    playOnSet = create(9, "PlayOnSet")
    playOffSet = create(9, "PlayOffSet")
    startAsk = create(9, "StartAsk")
    inGame.Number = 0
    inPlay.Number = 0
    playOnSet.data = 1
    playOffSet.data = 0
    startAsk.data = 0
    launchControls = create(82, "Launch_kontroll")
    launchControls.LauncherMode = "Right"
    launchControls.processEnabled = TRUE
    # The plunger is no powered element: a tilt leaves it working, so that a
    # ball that rolled back into the lane can still be fired.
    launchControls.tiltable = FALSE
    playOn.connect(Start, playOnSet, cast)
    playOnSet.connect(signal, inGame, set)
    over.connect(Signal3, playOffSet, cast)
    playOffSet.connect(signal, inGame, set)
    plungerOn = create(9, "PlungerOn")
    plungerOff = create(9, "PlungerOff")
    plungerOn.data = 1
    plungerOff.data = 0
    serve.connect(Signal6, plungerOn, cast)
    plungerOn.connect(signal, inPlay, set)
    ballOut.connect(Signal3, plungerOff, cast)
    gameEnd.connect(Signal2, plungerOff, cast)
    plungerOff.connect(signal, inPlay, set)
    launchControls.connect(launchJustPressed, startAsk, cast)
    startAsk.connect(signal, inGame, test)
    inGame.connect(equals, start, cast)
    # The plunger: the controller interface smooths the pull (0 to 1; a held
    # button draws it fully in half a second, the pull showing from 0.1 s)
    # and reports the release. The pull last reported is kept; at the
    # release, in a game and with a ball resting in the lane, the plunger's
    # mover fires that ball up the lane. Below a pull of 0.26 (a hold of
    # about 0.22 s) it goes at 5.5 m/s times the pull and rolls back to the
    # plunger; from there at 1.79 m/s times the pull to the power 0.07: a
    # short pull drops it over the lane's top into the upper right (the
    # skill shot), a full pull puts it through the top lanes.
    plunger = create(5, "Plunger")
    pullKept = create(85, "PullKept")
    pullHeld = create(84, "PullHeld")
    pullSplit = create(85, "PullSplit")
    pullLow = create(86, "PullLow")
    pullCurve = create(86, "PullCurve")
    pullScale = create(86, "PullScale")
    fireAsk = create(9, "FireAsk")
    fire = create(8, "Fire")
    fireBall = create(87, "FireBall")
    firedCast = create(10, "FiredCast")
    plunger.Geometry = "plungerLane"
    plunger.launchPower = 0.0
    pullKept.limit = 0.0
    pullHeld.Number = 0.0
    pullSplit.limit = 0.26
    pullLow.const = 5.5
    pullCurve.const = 0.07
    pullScale.const = 1.79
    fireAsk.data = 1
    launchControls.connect(launchPressureChanged, pullKept, test)
    pullKept.connect(over, pullHeld, set)
    launchControls.connect(launchDetected, fireAsk, cast)
    fireAsk.connect(signal, inPlay, test)
    inPlay.connect(equals, fire, input)
    fire.connect(Signal1, pullHeld, get)
    pullHeld.connect(number, pullSplit, test)
    pullSplit.connect(under, pullLow, mul)
    pullSplit.connect(equals, pullCurve, pow)
    pullSplit.connect(over, pullCurve, pow)
    pullLow.connect(output, plunger, setLaunchPower)
    pullCurve.connect(output, pullScale, mul)
    pullScale.connect(output, plunger, setLaunchPower)
    fire.connect(Signal2, laneRest, getInsideListFirst)
    laneRest.connect(insideList, fireBall, input)
    fireBall.connect(Signal1, plunger, launch)
    fireBall.connect(Signal2, firedCast, cast)
    firedCast.connect(signal, launched, input)
    return
