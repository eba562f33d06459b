# Demo additions: a diverter gate in the left orbit, a vari-target above the
# left inlane, a pop-up button above the right inlane and a flag moved
# between two marks. One game mode owns them all and switches every
# interface on when it is activated; the merged table activates it when a
# game starts (a connection to ElementsMode's "activate").
#
# Loads on its own; to merge, append the types to the demo's type table and
# renumber the create lines. The bodies' nodes are in elements2.bodies.txt.
bd = "DemoElements"
def build():
    setupTypeTable([
        "ResourceOwner",
        "Diverter",
        "DiverterInterface",
        "VariTarget",
        "VariTargetInterface",
        "Collider",
        "Button",
        "ObjectMover2",
        "ObjectMoverInterface",
        "Cast_VOID_INT",
    ])
    mode = create(0, "ElementsMode")
    gate = create(1, "OrbitGate")
    gateIf = create(2, "OrbitGateIf")
    target = create(3, "LeftTarget")
    targetIf = create(4, "LeftTargetIf")
    buttonBody = create(5, "PopUpCollider")
    button = create(6, "PopUp")
    flag = create(7, "Flag")
    flagIf = create(8, "FlagIf")
    flagToB = create(9, "FlagToB")
    # The gate swings freely until the mode blocks a side.
    gate.geometry = "orbit_gate"
    gate.ContactRegistrationVelocity = 0.05
    gateIf.Owner = mode
    gateIf.Resource = gate
    gateIf.AutoOn = TRUE
    # The vari-target locks for half a second after each push.
    target.geometry = "left_target"
    target.maxDistance = 0.015
    target.lockTime = 0.5
    target.strength = 300.0
    target.massInverse = 20.0
    targetIf.Owner = mode
    targetIf.Resource = target
    targetIf.AutoOn = TRUE
    # The button's mechanism (a "Mechanics" object of the table's animated
    # mechanisms) is added once that type is in the program; until then the
    # button reports contacts and stays out.
    buttonBody.geometry = "popup_button"
    buttonBody.ContactRegistrationVelocity = 0.1
    button.Owner = mode
    button.Collider = buttonBody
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
    targetIf.connect(targetLocked, flagToB, cast)
    flagToB.connect(signal, flagIf, move)
    return
