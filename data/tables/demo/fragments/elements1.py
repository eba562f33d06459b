# The demo table's playfield elements, to be merged into GL/skeleton_00.py:
# two flippers, two slingshots, three bumpers and a magnet, on the nodes of
# elements1.nodes.txt. The playfield game mode always runs, so the bumper
# interfaces lend their kick values as soon as they are switched on.
#
# Input: the table's flipper controls call LeftFlipper.setPower and
# RightFlipper.setPower with true on press and false on release (the
# keyboard's Left and Right keys, the pad's LT and RT; elements1.input.txt).
# Magnet.on and Magnet.off switch the magnet.
bd = "DemoElements"
def build():
    setupTypeTable([
        "Arm",
        "SlingShot",
        "Bumper",
        "PointMagnet",
        "PointMagnetInterface",
        "FakeResourceOwner",
        "BumperInterface",
        "SlingShotInterface",
    ])
    left = create(0, "LeftFlipper")
    right = create(0, "RightFlipper")
    leftSling = create(1, "LeftSling")
    rightSling = create(1, "RightSling")
    bumperLeft = create(2, "BumperLeft")
    bumperRight = create(2, "BumperRight")
    bumperBottom = create(2, "BumperBottom")
    magnet = create(3, "MagnetCore")
    magnetSwitch = create(4, "Magnet")
    playfield = create(5, "Playfield")
    bumperLeftMode = create(6, "BumperLeftMode")
    leftSlingMode = create(7, "LeftSlingMode")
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
    bumperRight.geometry = "BumperRight"
    bumperRight.velocity = 0.1
    bumperRight.strength = 0.8
    bumperRight.randomness = 0.2
    bumperRight.processEnabled = TRUE
    bumperBottom.geometry = "BumperBottom"
    bumperBottom.velocity = 0.1
    bumperBottom.strength = 0.8
    bumperBottom.randomness = 0.2
    bumperBottom.processEnabled = TRUE
    magnet.geometry = "MagnetCentre"
    magnetSwitch.Owner = playfield
    magnetSwitch.Resource = magnet
    magnetSwitch.strength = 0.0005
    bumperLeftMode.Owner = playfield
    bumperLeftMode.Resource = bumperLeft
    bumperLeftMode.strength = 1.2
    leftSlingMode.Owner = playfield
    leftSlingMode.Resource = leftSling
    return
