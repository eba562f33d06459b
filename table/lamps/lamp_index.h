// The table lamp index: every lamp of a table in registration order (lamps
// and flashers apart), every render controller the lamp logic creates, the
// logic controller that last activated each shared render controller, and
// the "All" controller at priority 1 that darkens the playfield. It also
// keeps the table's processed lamp objects (render lights and controllers)
// in the order they were added; the play loop steps them once per step.
#pragma once
#include "logic/core/gl_array.h"
#include "logic/core/gl_string.h"
#include "logic/table/table_parts.h"
#include "table/lamps/render_lights.h"

#include <string>

class GLLight;
class GLLightControllerBase;
class GLTable;

// What the lamps need of the play table's model: a lamp's node and
// materials, and a node's position.
class LampScene {
public:
    virtual ~LampScene() = default;
    // Binds the light to the node's scene node and its one or two effect
    // materials; false when the model has no such node.
    virtual bool bindLight(Light1& light, const GLStr& node) = 0;
    virtual bool nodePosition(const GLStr& node, float out[3]) = 0;
};

class TableLampIndex {
public:
    static constexpr Qd::s32 AllPriority = 1;

    explicit TableLampIndex(GLTable* owner, LampScene* scene = nullptr);
    ~TableLampIndex();
    TableLampIndex(const TableLampIndex&) = delete;
    TableLampIndex& operator=(const TableLampIndex&) = delete;

    GLTable* owner() const { return owner_; }
    LampScene* scene() const { return scene_; }
    void setScene(LampScene* scene) { scene_ = scene; }

    // Creates "All" when missing and returns it; null when it existed.
    SimpleLightController* attach();
    SimpleLightController* allController() const { return all_; }
    void addLamp(GLLight* lamp);
    void allOff();
    // Resets every lamp handler and light controller, then allOff.
    void resetLampLogic();
    // "All" registers with every lamp, gets one record per lamp and is
    // disabled.
    void rebuildAll();
    void setCurrentUser(SimpleLightController* render, GLLightControllerBase* user);
    GLLightControllerBase* currentUser(SimpleLightController* render);

    // A new enabled render controller, processed and owned by the index.
    SimpleLightController* createController();

    // The processed objects, stepped in the order they were added.
    void addProcessed(Processable* p) { processed_.append(p); }
    void removeProcessed(Processable* p);
    // A render light going away: it leaves the processed objects and every
    // controller's light list.
    void forgetLight(Light1* light);
    void step(float dt);
    // Each processed object's state in list order; the reader assumes the
    // same objects (the same table) as the writer.
    void writeState(DataBufferStream& stream) const;
    void readState(DataBufferStream& stream);
    // The lamp side's own snapshot record, big-endian: a version byte, the
    // count of processed objects, their states as writeState gives them,
    // then what those states leave out: the records of each controller
    // they leave disabled, and for each render light its target level and
    // the position of its chosen controller among its holders (-1: choose
    // again, -2: none).
    static constexpr Qd::u8 RecordVersion = 1;
    void writeRecord(DataBufferStream& stream) const;
    // The whole record or nothing: false with a reason, the lamps left as
    // they were, when it is damaged or not this table's.
    bool readRecord(DataBufferStream& stream, std::string& error);

    const GLArray<GLLight*>& lamps() const { return lamps_; }
    const GLArray<Qd::s32>& lampPositions() const { return lampPositions_; }
    const GLArray<Qd::s32>& flasherPositions() const { return flasherPositions_; }
    const GLArray<SimpleLightController*>& controllers() const { return controllers_; }

private:
    struct User {
        SimpleLightController* render;
        GLLightControllerBase* user;
    };
    User* findUser(SimpleLightController* render);

    GLTable* owner_;
    LampScene* scene_;
    SimpleLightController* all_ = nullptr;
    GLArray<Qd::s32> lampPositions_;
    GLArray<Qd::s32> flasherPositions_;
    GLArray<GLLight*> lamps_;
    GLArray<SimpleLightController*> controllers_;
    GLArray<User> users_;
    Qd::u8 usersUnsorted_ = 0;
    GLArray<Processable*> processed_;
};

// The table's lamp side over another lamp-and-sound side Base (the plain
// interface, or the sound side): the lamp calls go to the lamp index, the
// rest to Base.
template <class Base>
class LampSide : public Base {
public:
    template <class... Args>
    explicit LampSide(GLTable* table, Args&&... args) : Base(static_cast<Args&&>(args)...), index(table) {}

    void resetLampLogic() override { index.resetLampLogic(); }
    void allOff() override { index.allOff(); }
    void attachAll() override {
        index.rebuildAll();
        Base::attachAll();
    }
    void setAllLampsPriority(Qd::s32 priority) override {
        index.attach();
        index.allController()->setPriority(priority);
    }
    TableLampIndex* lampIndex() override { return &index; }
    void writeState(DataBufferStream& stream) override { index.writeRecord(stream); }
    bool readState(DataBufferStream& stream, std::string& error) override { return index.readRecord(stream, error); }

    TableLampIndex index;
};

using TableLamps = LampSide<GLTableLamps>;
