// The lamp side of a table run, over run sides with sound: the table's
// lamp-and-sound side is the sound side with the lamp index, the lamps bind
// to the play table's named nodes (each lamp's level is kept for the glows)
// and to the table model's materials, and the lamp side steps after each
// frame.
#pragma once
#include "engine/core/matrix.h"
#include "logic/table/gl_table.h"
#include "table/core/session_sides.h"
#include "table/lamps/lamp_index.h"
#include "table/scene/play_table.h"
#include "table/sound/sound_logic.h"

#include <memory>
#include <string>
#include <vector>

namespace Qd {
class EffectMaterial;
}

// Lamps on the named nodes of a play table: each lamp's record (its node,
// place, shown state and level), drawn as a glow by the renderer unless a
// scene over this one lights the table model's materials with it.
class NodeLampScene : public LampScene {
public:
    ~NodeLampScene() override = default;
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
        // Whether the lamp lights materials of the table model (then they
        // show it, not a glow of the renderer's).
        virtual bool lightsMaterial() const { return false; }
    };

    bool bindLight(Light1& light, const GLStr& node) override {
        Qd::Matrix_float m;
        if (!play || !play->nodeMatrix(node, m))
            return false;
        lamps_.push_back(makeLamp(node));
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

protected:
    // The record of a lamp on that node; a scene that draws it adds more.
    virtual std::unique_ptr<Lamp> makeLamp(const GLStr&) { return std::make_unique<Lamp>(); }

private:
    std::vector<std::unique_ptr<Lamp>> lamps_;
};

// Lamps on the table model as the play table draws it: each lamp keeps its
// record (position, level) and lights its node's materials. A node under
// the "playfield" node lights its one or two materials; any other node its
// first two materials whose names contain "lamp". Each lit material is the
// node's private copy, so a lamp lights its own insert only; the lamp
// raises the copy's "additiveAmount", else "amount", else "alpha". A lamp
// that hides lights the node's visibility too. A node whose mesh other
// nodes share, or one under the playfield with another count of
// materials, keeps its record only (logged).
class ModelLampScene : public NodeLampScene {
public:
    ModelLampScene() = default;
    ~ModelLampScene() override;
    ModelLampScene(const ModelLampScene&) = delete;
    ModelLampScene& operator=(const ModelLampScene&) = delete;

    // The materials the lamp on that node lights (none when it lights none).
    std::vector<Qd::EffectMaterial*> materialsOf(const std::string& node) const;

protected:
    std::unique_ptr<Lamp> makeLamp(const GLStr& node) override;

private:
    struct ModelLamp;
    // The private copies made, one reference each.
    std::vector<Qd::EffectMaterial*> copies_;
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

    const ModelLampScene& scene() const { return scene_; }

private:
    ModelLampScene scene_;
};
