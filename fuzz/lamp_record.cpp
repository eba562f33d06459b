// max_len: 4096
// The lamp side's snapshot record read from arbitrary bytes into a lamp
// index of four lamps: "All" over every lamp, a wave controller over three
// of them and a flash controller over one, both enabled with effects under
// way. The reader must refuse or take the record whole, never crash or read
// out of bounds; a record it takes steps and writes again. With
// KV_FUZZ_WRITE_SEEDS=DIR set it first writes the records of the fresh
// index, of one whose effects ran, and of one with a disabled controller.
#include "logic/core/data_buffer.h"
#include "table/lamps/lamp_index.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
class Node : public LampNode {
public:
    explicit Node(float x) : x_(x) {}
    void worldPosition(float out[3]) override {
        out[0] = x_;
        out[1] = out[2] = 0.0f;
    }
    bool visible() const override { return shown_; }
    void setVisible(bool on) override { shown_ = on; }

private:
    float x_;
    bool shown_ = true;
};

struct Lamps {
    TableLampIndex index{nullptr};
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<std::unique_ptr<Light1>> lights;
    SimpleLightController* wave = nullptr;
    SimpleLightController* flash = nullptr;

    Lamps() {
        SimpleLightController* all = index.attach();
        wave = index.createController();
        flash = index.createController();
        for (int i = 0; i < 4; ++i) {
            nodes.push_back(std::make_unique<Node>(static_cast<float>(i)));
            lights.push_back(std::make_unique<Light1>());
            Light1* l = lights.back().get();
            l->node = nodes.back().get();
            l->riseSpeed = 20.0f;
            l->fallSpeed = 10.0f;
            l->autoHide = 1;
            index.addProcessed(l);
            all->addLight(l);
            if (i < 3)
                wave->addLight(l);
        }
        flash->addLight(lights[3].get());
        all->resetLights();
        wave->setPriority(5);
        wave->resetLights();
        flash->setPriority(7);
        flash->resetLights();
        index.allOff();
        wave->setAllEffect(0.15f, 0.25f, 2, true, 0.08f, true);
        flash->setLightEffect(0, -1, 0.06f, 0.06f, true, 0.0f, false);
    }
};

void writeRecord(Lamps& lamps, std::vector<Qd::u8>& out) {
    out.assign(4096, 0);
    DataBufferStream s;
    s.openRaw(out.data(), static_cast<Qd::u32>(out.size()));
    lamps.index.writeRecord(s);
    out.resize(s.intact() ? s.position : 0);
}

void writeSeed(const std::string& dir, const char* name, int frames, bool disableFlash) {
    Lamps lamps;
    for (int i = 0; i < frames; ++i)
        lamps.index.step(1.0f / 240.0f);
    if (disableFlash)
        lamps.flash->disable();
    std::vector<Qd::u8> bytes;
    writeRecord(lamps, bytes);
    if (FILE* f = std::fopen((dir + "/" + name).c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (const char* dir = std::getenv("KV_FUZZ_WRITE_SEEDS")) {
        writeSeed(dir, "fresh.rec", 0, false);
        writeSeed(dir, "running.rec", 60, false);
        writeSeed(dir, "disabled.rec", 120, true);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lamps lamps;
    std::vector<Qd::u8> copy(data, data + size);
    DataBufferStream in;
    in.openRaw(copy.data(), static_cast<Qd::u32>(copy.size()));
    std::string error;
    if (lamps.index.readRecord(in, error)) {
        for (int i = 0; i < 3; ++i)
            lamps.index.step(1.0f / 240.0f);
        std::vector<Qd::u8> again;
        writeRecord(lamps, again);
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
