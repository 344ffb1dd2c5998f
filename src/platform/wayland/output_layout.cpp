#include "platform/wayland/output_layout.h"

#include <wayland-client.h>

#include <algorithm>
#include <cstring>

#include "xdg-output-unstable-v1-client-protocol.h"

namespace nivlet {

struct OutputLayout::Entry {
    OutputLayout* owner = nullptr;
    std::uint32_t id = 0;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::uint32_t version = 0;
    std::string name;
    // As described so far, and as last completed.
    Rect logical;
    bool logicalSeen = false;
    int modeWidth = 0, modeHeight = 0, x = 0, y = 0, scale = 1;
    bool complete = false;
    Rect done;

    void finish() {
        Rect now = logical;
        if (!logicalSeen) {
            const int s = std::max(scale, 1);
            now = Rect{double(x), double(y), double(modeWidth / s), double(modeHeight / s)};
        }
        const bool changed = !complete || now != done;
        complete = true;
        done = now;
        if (changed && owner->changed_)
            owner->changed_();
    }
};

namespace {

using Entry = OutputLayout::Entry;

void outputGeometry(void* data, wl_output*, int32_t x, int32_t y, int32_t, int32_t, int32_t,
                    const char*, const char*, int32_t) {
    auto* e = static_cast<Entry*>(data);
    e->x = x;
    e->y = y;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
    auto* e = static_cast<Entry*>(data);
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        e->modeWidth = w;
        e->modeHeight = h;
    }
}
void outputDone(void* data, wl_output*) {
    static_cast<Entry*>(data)->finish();
}
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Entry*>(data)->scale = factor;
}
const wl_output_listener kOutputListener{outputGeometry, outputMode, outputDone, outputScale};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* e = static_cast<Entry*>(data);
    e->logical.x = x;
    e->logical.y = y;
    e->logicalSeen = true;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* e = static_cast<Entry*>(data);
    e->logical.width = w;
    e->logical.height = h;
    e->logicalSeen = true;
}
void xdgDone(void* data, zxdg_output_v1*) {
    // From version 3 on, wl_output's done completes a change; before it, this does.
    auto* e = static_cast<Entry*>(data);
    if (e->version < 3)
        e->finish();
}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Entry*>(data)->name = name;
}
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgListener{xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

}  // namespace

OutputLayout::OutputLayout(std::function<void()> changed) : changed_(std::move(changed)) {}

OutputLayout::~OutputLayout() {
    for (auto& e : entries_) {
        if (e->xdg)
            zxdg_output_v1_destroy(e->xdg);
        if (e->output)
            wl_output_destroy(e->output);
    }
    if (manager_)
        zxdg_output_manager_v1_destroy(manager_);
}

bool OutputLayout::global(wl_registry* registry, std::uint32_t id, const char* interface,
                          std::uint32_t version) {
    if (std::strcmp(interface, wl_output_interface.name) == 0) {
        auto e = std::make_unique<Entry>();
        e->owner = this;
        e->id = id;
        e->output = static_cast<wl_output*>(
            wl_registry_bind(registry, id, &wl_output_interface, std::min(version, 2u)));
        wl_output_add_listener(e->output, &kOutputListener, e.get());
        attach(*e);
        entries_.push_back(std::move(e));
        return true;
    }
    if (std::strcmp(interface, zxdg_output_manager_v1_interface.name) == 0 && !manager_) {
        manager_ = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
        for (auto& e : entries_) attach(*e);
        return true;
    }
    return false;
}

void OutputLayout::attach(Entry& e) {
    if (!manager_ || e.xdg)
        return;
    e.version = zxdg_output_manager_v1_get_version(manager_);
    e.xdg = zxdg_output_manager_v1_get_xdg_output(manager_, e.output);
    zxdg_output_v1_add_listener(e.xdg, &kXdgListener, &e);
}

void OutputLayout::globalRemoved(std::uint32_t id) {
    auto it =
        std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e->id == id; });
    if (it == entries_.end())
        return;
    const bool counted = (*it)->complete;
    if ((*it)->xdg)
        zxdg_output_v1_destroy((*it)->xdg);
    wl_output_destroy((*it)->output);
    entries_.erase(it);
    if (counted && changed_)
        changed_();
}

std::vector<WaylandOutput> OutputLayout::outputs() const {
    std::vector<WaylandOutput> out;
    for (const auto& e : entries_)
        if (e->complete && e->done.width > 0 && e->done.height > 0)
            out.push_back(WaylandOutput{e->name, e->done});
    return out;
}

Rect OutputLayout::box() const {
    const auto all = outputs();
    if (all.empty())
        return Rect{};
    double minX = all[0].bounds.minX(), minY = all[0].bounds.minY();
    double maxX = all[0].bounds.maxX(), maxY = all[0].bounds.maxY();
    for (const auto& o : all) {
        minX = std::min(minX, o.bounds.minX());
        minY = std::min(minY, o.bounds.minY());
        maxX = std::max(maxX, o.bounds.maxX());
        maxY = std::max(maxY, o.bounds.maxY());
    }
    return Rect{minX, minY, maxX - minX, maxY - minY};
}

}  // namespace nivlet
