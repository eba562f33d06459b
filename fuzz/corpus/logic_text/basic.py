# Fixture logic: a ticker drives a relay, a counter and a doubler.
import pygl
bd = "fixture_table"
def build():
    setupTypeTable([
        "TestCounter",
        'TestDoubler',
        "TestTicker",
        "TestRelayX4",
    ])
    clock = create(2, "clock")
    relay = create(3, "relay")
    acc = create(0, "acc")
    dbl = create(1, "dbl")
    sum = create(0, "sum")
    relay.gain_0 = 10
    relay.gain_1 = -3
    acc.label = "accumulated, with = and . inside"
    acc.ratio = 2.5e-3
    acc.step = 010
    sum.step = 0x10
    sum.limit = 48
    sum.target = acc
    sum.ratio = -1.5
    dbl.flag = TRUE
    clock.connect(tick, relay, in_0)
    relay.connect(out_0, acc, set)
    acc.connect(changed, dbl, twice)
    dbl.connect(twice, relay, in_1)
    relay.connect(out_1, sum, add)
    sum.connect(done, clock, stop)
    return
