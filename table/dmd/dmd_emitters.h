// Event emitters: name a display event and an interface and, on "emit",
// show the event there, show it as the interface's new top (clearing what
// was shown), or forward it when the interface is busy with something the
// emitter must not interrupt. The score forwarder adds a score and shows an
// event with the score as its text on the interface a display signal names.
#pragma once
#include "table/dmd/dmd_interface.h"

class EventEmiter : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Event* key = nullptr;
    bool topEvent = false;
    bool only_if_no_other_message = false;
    bool only_if_no_other_anim = false;
    GLUcs2 data;
    DMInterface* DMI = nullptr;
    GLUcs2 startData;

    void onStart() override { startData = data; }
    void reset() override { data = startData; }

    void emit();
    void emitWithData(const GLUcs2* text);
    void setData(const GLUcs2* text) { data = *text; }
    void clearDMI();
};
GL_OBJECT_PVP(GLObjectPVPEventEmiter, EventEmiter, "EventEmiter");

class EventEmiterInterface : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Event* key = nullptr;
    EventEmiter* emitter = nullptr;

    void emit();
    void emitWithData(const GLUcs2* text);
    void setData(const GLUcs2* text);
    void clearDMI();
};

class EventEmiterNG : public GLTarget {
public:
    static const GLTypeDescriptor* getType();
    static constexpr Qd::s32 MaxKeys = 4;

    bool topEvent = false;
    bool only_if_no_other_message = false;
    bool only_if_no_other_anim = false;
    GLUcs2 data;
    DMInterface* DMI = nullptr;
    Event* key_[MaxKeys] = {};
    GLUcs2 startData;

    void onStart() override { startData = data; }
    void reset() override { data = startData; }

    void emit();
    void emitWithData(const GLUcs2* text);
    void setData(const GLUcs2* text) { data = *text; }
    void clearDMI();
};

class ScoreingForwarder : public GLTarget {
public:
    static const GLTypeDescriptor* getType();

    Event* event = nullptr;
    Qd::s64 score = 100;
    GLStr scoreGeometry;
    const void* scoreNode = nullptr;

    void attach() override;
    void emit_on_this(const DMI_AND_Data_Ref* ref);
};

// The shared steps of the emitters.
// The interface is busy for an emitter that must not interrupt it.
bool dmEmitterBusy(const DMInterface* dmi, bool onlyIfNoMessage, bool onlyIfNoAnim);
// The event registered under the key's name, shown on its target or dmi.
void dmShowByKey(Event* key, DMInterface* dmi, const GLUcs2& data);
// Clears an idle dmi first (no cascade running, no queue), then shows.
void dmShowEventByName(Event* key, DMInterface* dmi, const GLUcs2& data);
