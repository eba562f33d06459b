# Boolean fields: f3 (three flags, every signal traced), f4 (four flags,
# the numbered on/off signals traced), a passive reader of f4, a stepping
# switch over s4 with pointer n, and a looter set-up copying sw's limits.
bd = "delay_fields"
def build():
    setupTypeTable([
        "BooleanFieldX3",
        "BooleanFieldX4",
        "BooleanFieldPassiveInterface",
        "SemiAutomaticCircularSwitchControllOverABooleanField",
        "IntNumber",
        "SwitchFloatX3",
        "ArrayFLOATX4",
        "SetupArrayFromSwitchForLooter",
        "Probe",
    ])
    f3 = create(0, "f3")
    f4 = create(1, "f4")
    pi = create(2, "pi")
    st = create(3, "st")
    n = create(4, "n")
    sw = create(5, "sw")
    arr = create(6, "arr")
    lo = create(7, "lo")
    s4 = create(1, "s4")
    p_f3_turnOn1 = create(8, "f3.turnOn1")
    p_f3_turnOff1 = create(8, "f3.turnOff1")
    p_f3_changed1 = create(8, "f3.changed1")
    p_f3_value1 = create(8, "f3.value1")
    p_f3_turnOn2 = create(8, "f3.turnOn2")
    p_f3_turnOff2 = create(8, "f3.turnOff2")
    p_f3_changed2 = create(8, "f3.changed2")
    p_f3_value2 = create(8, "f3.value2")
    p_f3_turnOn3 = create(8, "f3.turnOn3")
    p_f3_turnOff3 = create(8, "f3.turnOff3")
    p_f3_changed3 = create(8, "f3.changed3")
    p_f3_value3 = create(8, "f3.value3")
    p_f3_turnOn = create(8, "f3.turnOn")
    p_f3_turnOff = create(8, "f3.turnOff")
    p_f3_allTurnedOn = create(8, "f3.allTurnedOn")
    p_f3_allTurnedOff = create(8, "f3.allTurnedOff")
    p_f3_intValue = create(8, "f3.intValue")
    p_f4_turnOn1 = create(8, "f4.turnOn1")
    p_f4_turnOff1 = create(8, "f4.turnOff1")
    p_f4_turnOn2 = create(8, "f4.turnOn2")
    p_f4_turnOff2 = create(8, "f4.turnOff2")
    p_f4_turnOn3 = create(8, "f4.turnOn3")
    p_f4_turnOff3 = create(8, "f4.turnOff3")
    p_f4_turnOn4 = create(8, "f4.turnOn4")
    p_f4_turnOff4 = create(8, "f4.turnOff4")
    p_f4_allTurnedOff = create(8, "f4.allTurnedOff")
    p_pi_value4 = create(8, "pi.value4")
    p_st_cantStep = create(8, "st.cantStep")
    p_st_allCasesClosed = create(8, "st.allCasesClosed")
    p_st_pointerValue = create(8, "st.pointerValue")
    pi.field = f4
    st.filed = s4
    st.pointer = n
    sw.limit_1 = 0.5
    sw.limit_2 = 1.5
    sw.limit_3 = 2.5
    lo.switch = sw
    lo.array = arr
    f3.connect(turnOn1, p_f3_turnOn1, v)
    f3.connect(turnOff1, p_f3_turnOff1, v)
    f3.connect(changed1, p_f3_changed1, b)
    f3.connect(value1, p_f3_value1, b)
    f3.connect(turnOn2, p_f3_turnOn2, v)
    f3.connect(turnOff2, p_f3_turnOff2, v)
    f3.connect(changed2, p_f3_changed2, b)
    f3.connect(value2, p_f3_value2, b)
    f3.connect(turnOn3, p_f3_turnOn3, v)
    f3.connect(turnOff3, p_f3_turnOff3, v)
    f3.connect(changed3, p_f3_changed3, b)
    f3.connect(value3, p_f3_value3, b)
    f3.connect(turnOn, p_f3_turnOn, i)
    f3.connect(turnOff, p_f3_turnOff, i)
    f3.connect(allTurnedOn, p_f3_allTurnedOn, v)
    f3.connect(allTurnedOff, p_f3_allTurnedOff, v)
    f3.connect(intValue, p_f3_intValue, i)
    f4.connect(turnOn1, p_f4_turnOn1, v)
    f4.connect(turnOff1, p_f4_turnOff1, v)
    f4.connect(turnOn2, p_f4_turnOn2, v)
    f4.connect(turnOff2, p_f4_turnOff2, v)
    f4.connect(turnOn3, p_f4_turnOn3, v)
    f4.connect(turnOff3, p_f4_turnOff3, v)
    f4.connect(turnOn4, p_f4_turnOn4, v)
    f4.connect(turnOff4, p_f4_turnOff4, v)
    f4.connect(allTurnedOff, p_f4_allTurnedOff, v)
    pi.connect(value4, p_pi_value4, b)
    st.connect(cantStep, p_st_cantStep, v)
    st.connect(allCasesClosed, p_st_allCasesClosed, v)
    st.connect(pointerValue, p_st_pointerValue, i)
    return
