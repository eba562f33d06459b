# Routing and selection blocks, every type of the family in one table logic.
# The game start arms a timer that ticks every frame; each tick counts
# "step" up by one and sends the new step, as an integer, a float and a text,
# through the switches, diverters, cases, arrays and state readers, which read
# "step" as their state holder. Assert boxes collect what comes out.
bd = "routing"
def build():
    setupTypeTable([
        "StartSignal",
        "ReplicatorVOID",
        "Timer",
        "Cast_VOID_FLOAT",
        "IntNumber",
        "VariableInterface",
        "ReplicatorINT",
        "DiverterX4",
        "Collector",
        "AssertBoxINT",
        "AssertBoxVOID",
        "ConstSwitchINT3",
        "ConstDiverterVOID2",
        "ConstDiverterINT2",
        "CaseX4INT",
        "ArrayINTX3",
        "Cast_INT_FLOAT",
        "ReplicatorFLOAT",
        "ConstSwitchFLOAT2",
        "CaseFLOAT",
        "StateDiverterFLOAT3",
        "StateSwitchFLOAT3",
        "SwitchFloat3",
        "AssertBoxFLOAT",
        "VariableInterfaceFloat",
        "FloatNumber",
        "ConstSTRING",
        "ReplicatorSTRING",
        "CaseSTRING",
        "StateDiverterSTRING2",
        "StateSwitchSTRING2",
        "SwitchString2",
        "StateCaseSTRING3",
        "AssertBoxSTRING",
        "VOID2BOOL",
        "ReplicatorBOOL",
        "BOOL2VOID",
        "StateDiverterVOID2",
        "StateSwitchVOID2",
        "SwitchVOID2",
        "StateCaseVOID2",
        "CaseVOID",
        "StateDiverterINT2",
        "StateDiverterInt2",
        "StateSwitchINT2",
        "StateSwitchInt2",
        "SwitchInt2",
        "SwitchINT2",
        "SwitchFLOAT2",
        "SwitchSTRING2",
        "StateCaseINT3",
        "StateCaseFLOAT2",
        "ArrayFLOAT2",
        "ArraySTRING2",
        "StateArrayINT4",
        "StateArrayFLOAT4",
        "StateArraySTRING4",
        "VariableInterfaceInt",
        "ArrayBase",
        "StateArrayBase",
        "Case",
        "AssertBoxBase",
        "StateCaseBase",
        "StateDiverterBase",
        "StateSwitchBase",
        "SwitchBase",
    ])
    start = create(0, "start")
    boot = create(1, "boot")
    ticks = create(1, "ticks")
    tick = create(2, "tick")
    kick = create(3, "kick")
    step = create(4, "step")
    acc = create(4, "acc")
    vi = create(5, "vi")
    fan = create(6, "fan")
    dx = create(7, "dx")
    col = create(8, "col")
    sinkI = create(9, "sinkI")
    sinkV = create(10, "sinkV")
    csw = create(11, "csw")
    cdv = create(12, "cdv")
    cdi = create(13, "cdi")
    caseI = create(14, "caseI")
    arr = create(15, "arr")
    i2f = create(16, "i2f")
    fanF = create(17, "fanF")
    csf = create(18, "csf")
    caseF = create(19, "caseF")
    sdF = create(20, "sdF")
    ssF = create(21, "ssF")
    swF = create(22, "swF")
    sinkF = create(23, "sinkF")
    vf = create(24, "vf")
    fnum = create(25, "fnum")
    label = create(26, "label")
    fanS = create(27, "fanS")
    caseS = create(28, "caseS")
    sdS = create(29, "sdS")
    ssS = create(30, "ssS")
    swS = create(31, "swS")
    scS = create(32, "scS")
    sinkS = create(33, "sinkS")
    yes = create(34, "yes")
    rb = create(35, "rb")
    bv = create(36, "bv")
    sdV = create(37, "sdV")
    ssV = create(38, "ssV")
    swV = create(39, "swV")
    scV = create(40, "scV")
    caseV = create(41, "caseV")
    sdI = create(42, "sdI")
    sdI2 = create(43, "sdI2")
    ssI = create(44, "ssI")
    ssI2 = create(45, "ssI2")
    swI = create(46, "swI")
    swI2 = create(47, "swI2")
    swF2 = create(48, "swF2")
    swS2 = create(49, "swS2")
    scI = create(50, "scI")
    scF = create(51, "scF")
    arrF = create(52, "arrF")
    arrS = create(53, "arrS")
    sai = create(54, "sai")
    saf = create(55, "saf")
    sas = create(56, "sas")
    viInt = create(57, "viInt")
    arrB = create(58, "arrB")
    saB = create(59, "saB")
    caseB = create(60, "caseB")
    abB = create(61, "abB")
    scB = create(62, "scB")
    sdB = create(63, "sdB")
    ssB = create(64, "ssB")
    swB = create(65, "swB")
    step.Number = 0
    acc.Number = 0
    fnum.Number = 0.0
    kick.data = 0.0
    vi.Number = step
    viInt.Number = acc
    vf.Number = fnum
    label.Const = "tick"
    sinkI.haFalse_akkor_megall = "integers"
    csw.limit_1 = 2
    csw.limit_2 = 4
    csw.limit_3 = 6
    cdv.limit_1 = 2
    cdv.limit_2 = 5
    cdi.limit_1 = 3
    cdi.limit_2 = 3
    caseI.SkipHotseat = True
    arr.Item0 = 10
    arr.Item1 = 20
    csf.limit_1 = 2.5
    csf.limit_2 = 5.5
    sdF.StateHolder = step
    sdF.limit_1 = 1
    sdF.limit_2 = 2
    sdF.limit_3 = 3
    ssF.StateHolder = step
    ssF.limit_1 = 0
    ssF.limit_2 = 4
    ssF.limit_3 = 7
    swF.limit_1 = 1
    swF.limit_2 = 3
    swF.limit_3 = 5
    swF2.limit_1 = 4
    swF2.limit_2 = 2
    sdS.StateHolder = step
    sdS.limit_1 = 2
    sdS.limit_2 = 3
    ssS.StateHolder = step
    ssS.limit_1 = 4
    ssS.limit_2 = 6
    swS.Value = 1
    swS.limit_1 = 0
    swS.limit_2 = 1
    swS2.limit_1 = 0
    swS2.limit_2 = 1
    scS.StateHolder = step
    sdV.StateHolder = step
    sdV.limit_1 = 1
    sdV.limit_2 = 2
    ssV.StateHolder = step
    ssV.limit_1 = 3
    ssV.limit_2 = 5
    swV.Value = 1
    swV.limit_1 = 0
    swV.limit_2 = 2
    scV.StateHolder = step
    sdI.StateHolder = step
    sdI.limit_1 = 2
    sdI.limit_2 = 4
    sdI2.StateHolder = step
    sdI2.limit_1 = 1
    sdI2.limit_2 = 3
    ssI.StateHolder = step
    ssI.limit_1 = 3
    ssI.limit_2 = 6
    ssI2.StateHolder = step
    ssI2.limit_1 = 2
    ssI2.limit_2 = 5
    swI.limit_1 = 2
    swI.limit_2 = 5
    swI2.limit_1 = 3
    swI2.limit_2 = 6
    scI.StateHolder = step
    scI.RangeCheck = True
    scF.StateHolder = step
    sai.StateHolder = step
    sai.Item1 = 100
    sai.Item2 = 200
    saf.StateHolder = step
    saf.Item2 = 2.5
    saf.Item5 = 5.5
    sas.StateHolder = step
    sas.Item3 = "three"
    start.connect(Start, boot, input)
    boot.connect(Signal1, kick, cast)
    boot.connect(Signal2, yes, true)
    boot.connect(Signal3, caseF, case2)
    boot.connect(Signal4, caseS, case2)
    boot.connect(Signal5, caseV, case2)
    kick.connect(signal, tick, setAlarmDelta)
    yes.connect(out, rb, input)
    rb.connect(Signal1, bv, boolean)
    bv.connect(true, sinkV, input)
    tick.connect(alarm, ticks, input)
    ticks.connect(Signal1, kick, cast)
    ticks.connect(Signal2, vi, inc1)
    ticks.connect(Signal3, label, get)
    ticks.connect(Signal4, sdV, input)
    ticks.connect(Signal5, ssV, input)
    ticks.connect(Signal6, swV, input)
    ticks.connect(Signal7, scV, input)
    ticks.connect(Signal8, caseV, input)
    ticks.connect(Signal9, sai, get)
    ticks.connect(Signal10, saf, get)
    ticks.connect(Signal11, sas, get)
    ticks.connect(Signal12, arrS, get)
    ticks.connect(Signal13, arr, get)
    ticks.connect(Signal14, arrF, pop)
    ticks.connect(Signal15, arrB, get)
    ticks.connect(Signal16, saB, get)
    ticks.connect(Signal17, arr, shiftUp)
    ticks.connect(Signal18, sinkV, input)
    vi.connect(setted, fan, input)
    fan.connect(Signal1, dx, select)
    fan.connect(Signal2, csw, input)
    fan.connect(Signal3, cdv, input)
    fan.connect(Signal4, cdi, input)
    fan.connect(Signal5, caseI, case)
    fan.connect(Signal6, caseI, input)
    fan.connect(Signal7, arr, idx)
    fan.connect(Signal8, i2f, cast)
    fan.connect(Signal9, sdI, input)
    fan.connect(Signal10, sdI2, input)
    fan.connect(Signal11, ssI, input)
    fan.connect(Signal12, ssI2, input)
    fan.connect(Signal13, swI, intSetValue)
    fan.connect(Signal14, swI, input)
    fan.connect(Signal15, swI2, intSetValue)
    fan.connect(Signal16, swI2, input)
    fan.connect(Signal17, scI, input)
    fan.connect(Signal18, viInt, add)
    fan.connect(Signal19, caseB, case)
    fan.connect(Signal20, sinkI, input)
    dx.connect(Value_0, col, Select_00)
    dx.connect(Value_1, col, Select_01)
    dx.connect(Value_2, col, Select_02)
    dx.connect(Value_3, col, Select_03)
    dx.connect(Else, sinkV, input)
    col.connect(Output, sinkI, input)
    csw.connect(Signal1, sinkV, input)
    csw.connect(Signal2, sinkV, input)
    csw.connect(Signal3, sinkV, input)
    csw.connect(Else, sinkI, input)
    cdv.connect(Signal1, sinkV, input)
    cdv.connect(Signal2, sinkV, input)
    cdv.connect(Else, sinkV, input)
    cdi.connect(Signal1, sinkV, input)
    cdi.connect(Signal2, sinkV, input)
    cdi.connect(Else, sinkI, input)
    caseI.connect(Signal1, sinkI, input)
    caseI.connect(Signal2, sinkI, input)
    caseI.connect(Signal3, sinkI, input)
    caseI.connect(Signal4, sinkI, input)
    arr.connect(item, sinkI, input)
    arr.connect(noItem, sinkV, input)
    arr.connect(outOfRange, sinkV, input)
    arr.connect(pointer, sinkI, input)
    arr.connect(overflow, sinkV, input)
    i2f.connect(signal, fanF, input)
    sdI.connect(Signal1, sinkI, input)
    sdI.connect(Signal2, sinkI, input)
    sdI.connect(Else, sinkI, input)
    sdI2.connect(Signal1, sinkI, input)
    sdI2.connect(Signal2, sinkI, input)
    sdI2.connect(Else, sinkI, input)
    ssI.connect(Signal1, sinkI, input)
    ssI.connect(Signal2, sinkI, input)
    ssI.connect(Else, sinkI, input)
    ssI2.connect(Signal1, sinkI, input)
    ssI2.connect(Signal2, sinkI, input)
    ssI2.connect(Else, sinkI, input)
    swI.connect(Signal1, sinkI, input)
    swI.connect(Signal2, sinkI, input)
    swI2.connect(Signal1, sinkI, input)
    swI2.connect(Signal2, sinkI, input)
    scI.connect(Signal0, sinkI, input)
    scI.connect(Signal1, sinkI, input)
    scI.connect(Signal2, sinkI, input)
    scI.connect(outOfRange, sinkV, input)
    viInt.connect(changed, sinkI, input)
    fanF.connect(Signal1, csf, input)
    fanF.connect(Signal2, caseF, input)
    fanF.connect(Signal3, sdF, input)
    fanF.connect(Signal4, ssF, input)
    fanF.connect(Signal5, swF, setValue)
    fanF.connect(Signal6, swF, input)
    fanF.connect(Signal7, swF2, setValue)
    fanF.connect(Signal8, swF2, input)
    fanF.connect(Signal9, vf, set)
    fanF.connect(Signal10, scF, input)
    fanF.connect(Signal11, arrF, set)
    fanF.connect(Signal12, swB, setValue)
    fanF.connect(Signal13, sinkF, input)
    csf.connect(Signal1, sinkV, input)
    csf.connect(Signal2, sinkV, input)
    csf.connect(Else, sinkF, input)
    caseF.connect(Signal2, sinkF, input)
    sdF.connect(Signal1, sinkF, input)
    sdF.connect(Signal2, sinkF, input)
    sdF.connect(Signal3, sinkF, input)
    sdF.connect(Else, sinkF, input)
    ssF.connect(Signal1, sinkF, input)
    ssF.connect(Signal2, sinkF, input)
    ssF.connect(Signal3, sinkF, input)
    ssF.connect(Else, sinkF, input)
    swF.connect(Signal1, sinkF, input)
    swF.connect(Signal2, sinkF, input)
    swF.connect(Signal3, sinkF, input)
    swF2.connect(Signal1, sinkF, input)
    swF2.connect(Signal2, sinkF, input)
    vf.connect(changed, sinkF, input)
    scF.connect(Signal0, sinkF, input)
    scF.connect(Signal1, sinkF, input)
    arrF.connect(item, sinkF, input)
    arrF.connect(noItem, sinkV, input)
    arrF.connect(underflow, sinkV, input)
    arrF.connect(overflow, sinkV, input)
    label.connect(number, fanS, input)
    fanS.connect(Signal1, caseS, input)
    fanS.connect(Signal2, sdS, input)
    fanS.connect(Signal3, ssS, input)
    fanS.connect(Signal4, swS, input)
    fanS.connect(Signal5, swS2, input)
    fanS.connect(Signal6, scS, input)
    fanS.connect(Signal7, arrS, set)
    fanS.connect(Signal8, sinkS, input)
    caseS.connect(Signal2, sinkS, input)
    sdS.connect(Signal1, sinkS, input)
    sdS.connect(Signal2, sinkS, input)
    sdS.connect(Else, sinkS, input)
    ssS.connect(Signal1, sinkS, input)
    ssS.connect(Signal2, sinkS, input)
    ssS.connect(Else, sinkS, input)
    swS.connect(Signal2, sinkS, input)
    swS2.connect(Signal1, sinkS, input)
    scS.connect(Signal0, sinkS, input)
    scS.connect(Signal1, sinkS, input)
    scS.connect(Signal2, sinkS, input)
    arrS.connect(item, sinkS, input)
    arrS.connect(noItem, sinkV, input)
    sdV.connect(Signal1, sinkV, input)
    sdV.connect(Signal2, sinkV, input)
    sdV.connect(Else, sinkV, input)
    ssV.connect(Signal1, sinkV, input)
    ssV.connect(Signal2, sinkV, input)
    ssV.connect(Else, sinkV, input)
    swV.connect(Signal1, sinkV, input)
    scV.connect(Signal0, sinkV, input)
    scV.connect(Signal1, sinkV, input)
    caseV.connect(Signal2, sinkV, input)
    sai.connect(item, sinkI, input)
    sai.connect(noItem, sinkV, input)
    sai.connect(outOfRange, sinkV, input)
    saf.connect(item, sinkF, input)
    saf.connect(noItem, sinkV, input)
    saf.connect(outOfRange, sinkV, input)
    sas.connect(item, sinkS, input)
    sas.connect(noItem, sinkV, input)
    sas.connect(outOfRange, sinkV, input)
    return
