// Interpolators move a float Position toward a Goal by at most Delta per
// 1/60 s on processing list 4. InterpolatorNG adds a range with a Metric
// (clamp, bounce, or wrap around a circle by the shortest, the upward or the
// downward way), count modes and run-time range changes.
#pragma once
#include "logic/core/data_buffer.h"
#include "logic/core/engine.h"

// ---- Metrics: distance, normalisation and nearness over a range.
class Metric : public ReferenceCountedObject {
public:
    // A metric starts with the empty range 0 to 0 until setRange runs. CircularMetric's setRange
    // fills start and length instead and leaves min and max at 0, so code that holds a plain
    // Metric must not read the range from these two.
    float min = 0.0f;
    float max = 0.0f;
    // A new instance of the same class with a zero range (arguments unused).
    virtual Metric* create(float, float) const = 0;
    // Works in two steps because create ignores its arguments in the metrics below: the virtual
    // create picks the class, then the virtual setRange stores the bounds in the form that class
    // uses. Calling create alone would give a metric with a zero range.
    Metric* createWithRange(float lo, float hi) const {
        Metric* m = create(lo, hi);
        m->setRange(lo, hi);
        return m;
    }
    // Nothing here orders the bounds: lo 10 and hi 4 are stored as given, and the circular form
    // would get length -6.
    virtual void setRange(float lo, float hi) {
        min = lo;
        max = hi;
    }
    // Signed, so swapping the arguments flips the sign: distance(5, 2) is 3 and distance(2, 5) is
    // -3.
    virtual float distance(float a, float b) const { return a - b; }
    virtual float normalize(float x) const = 0;
    virtual bool isNear(float a, float b, float tolerance) const;
};

class LinearMetric : public Metric {
public:
    Metric* create(float, float) const override { return new LinearMetric(); }
    float normalize(float x) const override;
};
class LinearElasticMetric : public LinearMetric {
public:
    // Needed although this class differs from its parent only in normalize: without it,
    // createWithRange on an elastic prototype would return a plain LinearMetric.
    Metric* create(float, float) const override { return new LinearElasticMetric(); }
    float normalize(float x) const override;
};
class CircularMetric : public Metric {
public:
    float start = 0.0f;
    float length = 0.0f;
    Metric* create(float, float) const override { return new CircularMetric(); }
    // Replaces the base version without calling it. A range of -180 to 180 becomes start -180 and
    // length 360.
    void setRange(float lo, float hi) override {
        start = lo;
        length = hi - lo;
    }
    float distance(float a, float b) const override;
    float normalize(float x) const override;
    bool isNear(float a, float b, float tolerance) const override;
};
// Changes only distance and inherits normalize and isNear, so the circular metrics wrap positions
// and judge nearness alike and differ just in the way round that distance reports. CCWMetric is
// built the same way.
class CWMetric : public CircularMetric {
public:
    Metric* create(float, float) const override { return new CWMetric(); }
    float distance(float a, float b) const override;
};
class CCWMetric : public CircularMetric {
public:
    Metric* create(float, float) const override { return new CCWMetric(); }
    float distance(float a, float b) const override;
};

// The enumeration of the "Metric" property: five shared prototypes.
struct MetricList {
    using Value = Metric*;
    static Qd::s32 count();
    static Qd::PureString name(Qd::s32 i);
    static Metric* const& value(Qd::s32 i);
    static const char* typeName() { return "Metric"; }
    static Metric* unset() { return nullptr; }
    // Compares addresses, which is enough because the choices are shared prototypes. Two separate
    // instances with the same class and range still count as different.
    static bool equal(Metric* const& a, Metric* const& b) { return a == b; }
};

class Interpolator : public GLProcessableTarget<4> {
public:
    static const GLTypeDescriptor* getType();

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    float Position = 0.0f;
    float Goal = 0.0f;
    float LastDelta = 0.0f;
    float Delta = 0.0f;
    bool skipHotSeat = false;
    bool PositionVsHotseat_SmartWorkaround = true;
    float startingPosition = 0.0f;
    float epsilon = 0.001f;
    float startingDeltaPerFrame = 0.0f;
    bool smoothStop = false;

    // The flag bytes live in this class, so the base reaches them through these two virtuals. It
    // gets their addresses and can therefore write them as well as read them.
    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }

    void process(float dt) override;
    void reachGoal();
    void refresh();

    void onStart() override;
    void reset() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;

    void setPosition(const float* v);
    void setGoal(const float* v);
    void setMaxDeltaPerFrame(const float* v);

    static Qd::s32 sigPosition, sigGoalReached;

private:
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};

class InterpolatorNG : public GLProcessableTarget<4> {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s64 ModeSeek = 0, ModeUp = 1, ModeDown = -1, ModeManual = 1000000;

    Qd::u8 originalProcessEnabled = 0;
    Qd::u8 processEnabled = 0;
    float Position = 0.0f;
    float Goal = 0.0f;
    float LastDelta = 0.0f;
    float Delta = 0.0f;
    // The initial 0 is ModeSeek.
    Qd::s64 Mode = 0;
    float orig_range_min = 0.0f;
    float orig_range_max = 0.0f;
    bool skipHotSeat = false;
    bool PositionVsHotseat_SmartWorkaround = true;
    float startingPosition = 0.0f;
    float epsilon = 0.001f;
    float startingDeltaPerFrame = 0.0f;
    bool smoothStop = false;
    // These defaults differ from the 0 to 0 range of a fresh Metric, so a new metric instance has
    // to be handed these bounds, as createWithRange does.
    float range_min = 0.0f;
    float range_max = 1.0f;
    // Shared with other users of the same prototype, so this object's range must not be written
    // into it; activeMetric exists to carry that range.
    Metric* metric = nullptr;       // the chosen prototype (property "Metric")
    Metric* activeMetric = nullptr; // own counted instance

    // activeMetric is a raw pointer to a counted object, which an implicit destructor would not
    // release.
    ~InterpolatorNG() override;

    Qd::u8* originalProcessEnabledFlag() override { return &originalProcessEnabled; }
    Qd::u8* processEnabledFlag() override { return &processEnabled; }

    void process(float dt) override;
    void stepToGoal(float dt);
    void reachGoal();
    void refresh();

    void onStart() override;
    void reset() override;
    bool afterSnapshotRead() override;
    bool isPropertySaved(const GLPropertyDescriptor& property) const override;

    void setPosition(const float* v);
    void setPosition_and_check(const float* v);
    void setGoal(const float* v);
    void setMaxDeltaPerFrame(const float* v);
    void manualControll();
    void setMin(const float* v);
    void setMax(const float* v);
    void setLastDelta(const float* v);
    void countUp();
    void countDown();

    static Qd::s32 sigPosition, sigGoalReached, sigGoalAlreadySetted;

private:
    // The active metric, made on demand before the first start.
    Metric& metricNow();
    void replaceMetric();
    void rangeChanged();
    void fnEnableProcess() { enableProcess(); }
    void fnDisableProcess() { disableProcess(); }
};
