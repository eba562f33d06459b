# The demo table's lamps, merged into GL/skeleton_00.py: a lamp on each
# scoring element (the three bumpers, the pop-up button, the vari-target,
# the ramp entry and both inlanes) that flashes when the element scores,
# and an attract wave over all eight every 1.5 s, under the flashes.
#
# In the skeleton a signal of each element calls its lamp controller's
# "activate" (a signal has one connection, so the lamps take the free ones:
# a third output of the bumpers' BumperHit replicator, the pop-up's
# "stateChangeStart", the vari-target's "targetUnlocked", the ramp's
# "hitWithBall" and the inlanes' "leaved"), and the ball manager's "RESET"
# (at table start) arms the attract timer.
bd = "DemoLamps"
def build():
    setupTypeTable([
        "Light",
        "LampList8",
        "Flash",
        "RunningLight_idx",
        "SingleLightController",
        "LightController",
        "Timer",
        "Cast_VOID_FLOAT",
        "ReplicatorVOID",
    ])
    lampBumperLeft = create(0, "LampBumperLeft")
    lampBumperRight = create(0, "LampBumperRight")
    lampBumperBottom = create(0, "LampBumperBottom")
    lampPopUp = create(0, "LampPopUp")
    lampTarget = create(0, "LampTarget")
    lampRamp = create(0, "LampRamp")
    lampInlaneLeft = create(0, "LampInlaneLeft")
    lampInlaneRight = create(0, "LampInlaneRight")
    inserts = create(1, "Inserts")
    hitFlash = create(2, "HitFlash")
    attractFx = create(3, "AttractFx")
    bumperLeftLamp = create(4, "BumperLeftLamp")
    bumperRightLamp = create(4, "BumperRightLamp")
    bumperBottomLamp = create(4, "BumperBottomLamp")
    popUpLamp = create(4, "PopUpLamp")
    targetLamp = create(4, "TargetLamp")
    rampLamp = create(4, "RampLamp")
    inlaneLeftLamp = create(4, "InlaneLeftLamp")
    inlaneRightLamp = create(4, "InlaneRightLamp")
    attractWave = create(5, "AttractWave")
    attractTimer = create(6, "AttractTimer")
    attractArm = create(7, "AttractArm")
    attractTick = create(8, "AttractTick")
    # Each lamp sits on its element's node.
    lampBumperLeft.geometry = "BumperLeft"
    lampBumperRight.geometry = "BumperRight"
    lampBumperBottom.geometry = "BumperBottom"
    lampPopUp.geometry = "popup_button"
    lampTarget.geometry = "left_target"
    lampRamp.geometry = "ramp_head"
    lampInlaneLeft.geometry = "inlane_left"
    lampInlaneRight.geometry = "inlane_right"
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
    # The attract wave runs along the eight lamps every 1.5 s, at priority 5.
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
    return
