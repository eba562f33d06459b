// The lamp side of a headless table run, over run sides with sound: the
// table's lamp-and-sound side is the sound side with the lamp index, the
// lamps bind to the play table's named nodes (a node's level is kept, as a
// headless table draws nothing) and the lamp side steps after each frame.
#pragma once
#include "engine/core/matrix.h"
#include "logic/table/gl_table.h"
#include "table/core/table_runner.h"
#include "table/lamps/lamp_index.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_logic.h"

#include <memory>
#include <string>
#include <vector>

// Lamps on the nodes of a play table.
class HeadlessLampScene : public LampScene {
public:
    PlayTable* play = nullptr;

    struct Lamp : LampNode, LampMaterial {
        std::string node;
        Qd::Matrix_float world;
        bool shown = true;
        float level = 0.0f;
        void worldPosition(float out[3]) override {
            for (int i = 0; i < 3; ++i)
                out[i] = world.m[3][i];
        }
        bool visible() const override { return shown; }
        void setVisible(bool on) override { shown = on; }
        Qd::s32 findParameter(const char* name) const override {
            return std::string(name) == "additiveAmount" ? 0 : -1;
        }
        float parameter(Qd::s32) const override { return level; }
        void setParameter(Qd::s32, float v) override { level = v; }
    };

    bool bindLight(Light1& light, const GLStr& node) override {
        Qd::Matrix_float m;
        if (!play || !play->nodeMatrix(node, m))
            return false;
        lamps_.push_back(std::make_unique<Lamp>());
        lamps_.back()->world = m;
        lamps_.back()->node.assign(node.text ? node.text : "", static_cast<size_t>(node.length));
        light.node = lamps_.back().get();
        light.bindMaterialParameter(lamps_.back().get());
        return true;
    }
    bool nodePosition(const GLStr& node, float out[3]) override {
        Qd::Matrix_float m;
        if (!play || !play->nodeMatrix(node, m))
            return false;
        for (int i = 0; i < 3; ++i)
            out[i] = m.m[3][i];
        return true;
    }

    const std::vector<std::unique_ptr<Lamp>>& lamps() const { return lamps_; }

private:
    std::vector<std::unique_ptr<Lamp>> lamps_;
};

// Base: run sides whose lamp-and-sound side is the sound side (such as
// SoundRunSides<HeadlessRunSides>).
template <class Base>
class LampRunSides : public Base {
public:
    using Base::Base;

    GLTableLamps* createLamps(GLTable& table) override {
        auto* lamps = new LampSide<TableSounds>(&table, &table);
        lamps->index.setScene(&scene_);
        return lamps;
    }
    void attach(PhysicsPlayTable& play, GLTable& table) override {
        Base::attach(play, table);
        scene_.play = dynamic_cast<PlayTable*>(&play);
    }
    void afterFrame(GLTable& table, float dt) override {
        if (table.lamps)
            if (TableLampIndex* index = table.lamps->lampIndex())
                index->step(dt);
        Base::afterFrame(table, dt);
    }

    const HeadlessLampScene& scene() const { return scene_; }

private:
    HeadlessLampScene scene_;
};
