// nivlet-wl-recorder: a Wayland client that covers every output with a fullscreen window
// and prints, one line each, what the compositor delivers to it. Lines:
//   output NAME X Y W H          an output's logical place (before "ready")
//   ready                        every window is shown
//   seat pointer|keyboard|-...   the seat's capabilities, each time they change
//   enter X Y NAME / motion X Y NAME   pointer in layout coordinates, and its output
//   leave NAME
//   button CODE down|up          evdev button codes (BTN_LEFT 272)
//   axis vertical|horizontal V   axis_discrete vertical|horizontal N
//   axis_source wheel|finger|continuous|tilt   axis_stop vertical|horizontal   frame
//   keymap                       a keymap arrived (the keys after it are read through it)
//   focus / unfocus              keyboard focus on one of our windows, or off all of them
//   key CODE down|up KEYSYM TEXT evdev code, key symbol name, UTF-8 ("-" when none)
//   modifiers NAMES              the effective modifiers ("Shift+Control", "-" when none)
// With --times, pointer lines end with " @NS": CLOCK_MONOTONIC when the event was read.
// With --globals it prints "global INTERFACE" for each global it is offered, and ends.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xdg-output-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

// One output and the window that covers it. Its address is the listener data of its xdg objects,
// so it must not move or go away while events can still arrive.
struct Output {
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::string name;
    // First the logical place and size from xdg-output; toplevelConfigure() later replaces width
    // and height with the window's size.
    int x = 0, y = 0, width = 0, height = 0;
    wl_surface* surface = nullptr;
    xdg_surface* xdgSurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    wl_buffer* buffer = nullptr;
    // Set at the first surface configure; main() prints "ready" once it is true for each output.
    bool shown = false;
};

// The state that the listeners share. They run one at a time, inside the dispatch and roundtrip
// calls of main(), so it needs no lock.
struct Recorder {
    wl_display* display = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    zxdg_output_manager_v1* outputManager = nullptr;
    wl_seat* seat = nullptr;
    wl_pointer* pointer = nullptr;
    wl_keyboard* keyboard = nullptr;
    // Held by pointer so that growing the vector leaves each Output at its address, which the
    // listeners keep.
    std::vector<std::unique_ptr<Output>> outputs;
    // The output whose window holds the pointer, null when none does. Motion events name no
    // surface, so at() relies on this.
    Output* pointerOn = nullptr;
    xkb_context* xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = nullptr;
    // Null until a keymap compiles; until then keys print "?" and "-", and modifier events print
    // nothing.
    xkb_state* state = nullptr;
    bool ready = false;
};

Recorder rec;
bool withTimes = false;

std::string stamp() {
    if (!withTimes)
        return "";
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so the product is a 64-bit count: 12 s and 5 ns give "
    // @12000000005".
    return " @" + std::to_string(static_cast<long long>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is block-buffered by default; without the flush a test waiting for this
    // line would time out.
    std::fflush(stdout);
}

// Wayland's fixed-point numbers have 8 fraction bits: 384 is 384 / 256, printed "1.50".
std::string fixed(wl_fixed_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", wl_fixed_to_double(v));
    return text;
}

Output* outputOf(wl_surface* surface) {
    for (auto& o : rec.outputs)
        if (o->surface == surface)
            return o.get();
    return nullptr;
}

// Turns window coordinates into layout coordinates by adding the output's origin, which works
// because each window fills its output. With an output at x = 1024, a local x of 10.5 prints as
// "1034.50". When the pointer is on no known window, the coordinates stay local and the name is
// "?".
std::string at(wl_fixed_t x, wl_fixed_t y) {
    const Output* o = rec.pointerOn;
    const double gx = wl_fixed_to_double(x) + (o ? o->x : 0);
    const double gy = wl_fixed_to_double(y) + (o ? o->y : 0);
    char text[96];
    std::snprintf(text, sizeof text, "%.2f %.2f %s", gx, gy, o ? o->name.c_str() : "?");
    return text;
}

// --- the pointer ---

void pointerEnter(void*, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
    // Must come before at(), which reads pointerOn for the origin and the name.
    rec.pointerOn = outputOf(surface);
    say("enter " + at(x, y) + stamp());
}
void pointerLeave(void*, wl_pointer*, uint32_t, wl_surface* surface) {
    const Output* o = outputOf(surface);
    say("leave " + (o ? o->name : std::string("?")));
    // Compared first, so that leaving one window does not forget another that the pointer is on.
    if (o == rec.pointerOn)
        rec.pointerOn = nullptr;
}
void pointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
    say("motion " + at(x, y) + stamp());
}
void pointerButton(void*, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
    say("button " + std::to_string(button) +
        (state == WL_POINTER_BUTTON_STATE_PRESSED ? " down" : " up"));
}
const char* axisName(uint32_t axis) {
    return axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? "vertical" : "horizontal";
}
void pointerAxis(void*, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value) {
    say(std::string("axis ") + axisName(axis) + " " + fixed(value));
}
void pointerFrame(void*, wl_pointer*) {
    say("frame");
}
void pointerAxisSource(void*, wl_pointer*, uint32_t source) {
    // Indexed by the protocol's axis_source value, so the order matters; values from 4 up print
    // "?".
    const char* names[] = {"wheel", "finger", "continuous", "tilt"};
    say(std::string("axis_source ") + (source < 4 ? names[source] : "?"));
}
void pointerAxisStop(void*, wl_pointer*, uint32_t, uint32_t axis) {
    say(std::string("axis_stop ") + axisName(axis));
}
void pointerAxisDiscrete(void*, wl_pointer*, uint32_t axis, int32_t steps) {
    say(std::string("axis_discrete ") + axisName(axis) + " " + std::to_string(steps));
}
// The entries are matched to events by position, in the protocol's order, and end at
// axis_discrete. A higher seat version brings further pointer events, and libwayland aborts on an
// event whose handler is null, so raising the version bound in onGlobal() means adding handlers
// here.
const wl_pointer_listener kPointerListener{pointerEnter,      pointerLeave,    pointerMotion,
                                           pointerButton,     pointerAxis,     pointerFrame,
                                           pointerAxisSource, pointerAxisStop, pointerAxisDiscrete};

// --- the keyboard ---

void keyboardKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        // Since seat version 7 the protocol requires a private mapping of the keymap.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            // Parses the text as a NUL-terminated string; the compiled keymap does not point into
            // it, so the mapping can go straight afterwards.
            xkb_keymap* keymap =
                xkb_keymap_new_from_string(rec.xkb, static_cast<const char*>(map),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            ::munmap(map, size);
            // The old state and keymap are replaced only once the new one has compiled; a failure
            // leaves the previous pair in use.
            if (keymap) {
                if (rec.state)
                    xkb_state_unref(rec.state);
                if (rec.keymap)
                    xkb_keymap_unref(rec.keymap);
                rec.keymap = keymap;
                rec.state = xkb_state_new(keymap);
            }
        }
    }
    ::close(fd);
    say(rec.state ? "keymap" : "keymap unreadable");
}
void keyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {
    say("focus");
}
void keyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*) {
    say("unfocus");
}
void keyboardKey(void*, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
    std::string sym = "?", text = "-";
    if (rec.state) {
        // XKB keycodes are evdev codes plus 8: KEY_A, 30, is looked up as 38. The printed line
        // keeps the evdev code.
        const xkb_keycode_t code = key + 8;
        char name[64];
        // Key events do not change the state here. The compositor reports modifiers separately,
        // and keyboardModifiers() applies them, so the symbol and text follow the last such
        // report.
        const xkb_keysym_t keysym = xkb_state_key_get_one_sym(rec.state, code);
        if (xkb_keysym_get_name(keysym, name, sizeof name) > 0)
            sym = name;
        char utf8[64];
        // Control characters stay "-", so that Return (0x0d) cannot break the one-line format;
        // Escape (0x1b) and Delete (0x7f) are dropped likewise. The cast keeps UTF-8 lead bytes,
        // negative where char is signed, from comparing below 0x20.
        if (xkb_state_key_get_utf8(rec.state, code, utf8, sizeof utf8) > 0 &&
            static_cast<unsigned char>(utf8[0]) >= 0x20 && utf8[0] != 0x7f)
            text = utf8;
    }
    say("key " + std::to_string(key) +
        (state == WL_KEYBOARD_KEY_STATE_PRESSED ? " down " : " up ") + sym + " " + text);
}
void keyboardModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                       uint32_t locked, uint32_t group) {
    if (!rec.state)
        return;
    // The compositor sends one effective layout; it goes in as the locked layout, with the
    // depressed and latched ones at 0.
    xkb_state_update_mask(rec.state, depressed, latched, locked, 0, 0, group);
    std::string names;
    // The order of this list is the order of the names in the printed line, whichever key was
    // pressed first.
    for (const char* m : {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT,
                          XKB_MOD_NAME_LOGO, XKB_MOD_NAME_CAPS, "Mod5"}) {
        // The result is -1 for a modifier the keymap does not have, hence the test for more than
        // 0.
        if (xkb_state_mod_name_is_active(rec.state, m, XKB_STATE_MODS_EFFECTIVE) > 0) {
            if (!names.empty())
                names += '+';
            names += m;
        }
    }
    say("modifiers " + (names.empty() ? std::string("-") : names));
}
// Does nothing, but the entry must be there, since the compositor sends repeat settings to
// keyboards of this seat version.
void keyboardRepeat(void*, wl_keyboard*, int32_t, int32_t) {}
const wl_keyboard_listener kKeyboardListener{keyboardKeymap, keyboardEnter,     keyboardLeave,
                                             keyboardKey,    keyboardModifiers, keyboardRepeat};

// Brings the pointer and keyboard objects in line with what the seat has now. Capabilities can be
// announced repeatedly, so an object is made only when there is none and released only when its
// capability is gone; otherwise events would print twice.
void seatCapabilities(void*, wl_seat* seat, uint32_t caps) {
    const bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    const bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !rec.pointer) {
        rec.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(rec.pointer, &kPointerListener, nullptr);
    } else if (!pointer && rec.pointer) {
        wl_pointer_release(rec.pointer);
        rec.pointer = nullptr;
        // A released pointer delivers no leave event, so its window is forgotten here.
        rec.pointerOn = nullptr;
    }
    if (keyboard && !rec.keyboard) {
        rec.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(rec.keyboard, &kKeyboardListener, nullptr);
    } else if (!keyboard && rec.keyboard) {
        wl_keyboard_release(rec.keyboard);
        rec.keyboard = nullptr;
    }
    std::string line = "seat";
    if (pointer)
        line += " pointer";
    if (keyboard)
        line += " keyboard";
    if (!pointer && !keyboard)
        line += " -";
    say(line);
}
void seatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener{seatCapabilities, seatName};

// --- outputs and windows ---

void xdgOutputPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Output*>(data);
    o->x = x;
    o->y = y;
}
void xdgOutputSize(void* data, zxdg_output_v1*, int32_t w, int32_t h) {
    auto* o = static_cast<Output*>(data);
    o->width = w;
    o->height = h;
}
// Nothing waits for this event: main() reads the values after a full roundtrip, when they have all
// arrived.
void xdgOutputDone(void*, zxdg_output_v1*) {}
void xdgOutputName(void* data, zxdg_output_v1*, const char* name) {
    static_cast<Output*>(data)->name = name;
}
void xdgOutputDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener{xdgOutputPosition, xdgOutputSize, xdgOutputDone,
                                                 xdgOutputName, xdgOutputDescription};

// A client that leaves pings unanswered may be treated as hung by the compositor.
void wmPing(void*, xdg_wm_base* wm, uint32_t serial) {
    xdg_wm_base_pong(wm, serial);
}
const xdg_wm_base_listener kWmListener{wmPing};

// Makes a uniformly grey shared-memory buffer, or null when the memory file cannot be created or
// sized. XRGB8888 takes 4 bytes a pixel: 1024 by 768 gives a stride of 4096 and a size of 3145728
// bytes.
wl_buffer* makeBuffer(int width, int height) {
    const int stride = width * 4;
    const int size = stride * height;
    const int fd = ::memfd_create("nivlet-wl-recorder", MFD_CLOEXEC);
    if (fd < 0 || ::ftruncate(fd, size) != 0)
        return nullptr;
    void* pixels =
        ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels != MAP_FAILED) {
        std::memset(pixels, 0x40, static_cast<size_t>(size));
        ::munmap(pixels, static_cast<size_t>(size));
    }
    wl_shm_pool* pool = wl_shm_create_pool(rec.shm, fd, size);
    wl_buffer* buffer =
        wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory alive on the compositor's side, so neither the pool
    // object nor our descriptor is needed any longer.
    wl_shm_pool_destroy(pool);
    ::close(fd);
    return buffer;
}

// Ends a configure sequence: toplevelConfigure() has run first and may have attached a buffer, and
// the commit here puts it on screen. xdg-shell wants the acknowledgement before the commit that
// answers it.
void surfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
    auto* o = static_cast<Output*>(data);
    xdg_surface_ack_configure(surface, serial);
    if (!o->buffer) {
        // Reached when the compositor left the size open: the output's logical size is used, or 64
        // for a dimension that is not known.
        o->buffer = makeBuffer(o->width > 0 ? o->width : 64, o->height > 0 ? o->height : 64);
        wl_surface_attach(o->surface, o->buffer, 0, 0);
        wl_surface_damage(o->surface, 0, 0, INT32_MAX, INT32_MAX);
    }
    wl_surface_commit(o->surface);
    o->shown = true;
}
const xdg_surface_listener kSurfaceListener{surfaceConfigure};

// Handles the size part of a configure. A width or height of 0 means the client may choose, so
// nothing changes here and surfaceConfigure() picks a size if there is no buffer yet.
void toplevelConfigure(void* data, xdg_toplevel*, int32_t w, int32_t h, wl_array*) {
    auto* o = static_cast<Output*>(data);
    // The buffer must match the fullscreen size; a new one when the size changes.
    if (w > 0 && h > 0 && (w != o->width || h != o->height || !o->buffer)) {
        // Stored so that a repeated configure of the same size, such as one for a focus change,
        // keeps the present buffer.
        o->width = w;
        o->height = h;
        if (o->buffer)
            wl_buffer_destroy(o->buffer);
        o->buffer = makeBuffer(w, h);
        // Attach and damage are only pending state; surfaceConfigure() commits them after
        // acknowledging.
        wl_surface_attach(o->surface, o->buffer, 0, 0);
        wl_surface_damage(o->surface, 0, 0, INT32_MAX, INT32_MAX);
    }
}
void toplevelClose(void*, xdg_toplevel*) {
    std::exit(0);
}
const xdg_toplevel_listener kToplevelListener{toplevelConfigure, toplevelClose};

bool globalsOnly = false;

// Called for each global the compositor offers; binds the kinds the recorder uses, or only prints
// the name with --globals. The std::min calls matter because binding a higher version than the one
// offered is a protocol error that ends the connection.
void onGlobal(void*, wl_registry* registry, uint32_t id, const char* interface, uint32_t version) {
    const std::string name = interface;
    if (globalsOnly) {
        say("global " + name);
        return;
    }
    if (name == wl_compositor_interface.name) {
        rec.compositor = static_cast<wl_compositor*>(
            wl_registry_bind(registry, id, &wl_compositor_interface, std::min(version, 4u)));
    } else if (name == wl_shm_interface.name) {
        rec.shm = static_cast<wl_shm*>(wl_registry_bind(registry, id, &wl_shm_interface, 1));
    } else if (name == xdg_wm_base_interface.name) {
        rec.wm =
            static_cast<xdg_wm_base*>(wl_registry_bind(registry, id, &xdg_wm_base_interface, 1));
        xdg_wm_base_add_listener(rec.wm, &kWmListener, nullptr);
    } else if (name == zxdg_output_manager_v1_interface.name) {
        rec.outputManager = static_cast<zxdg_output_manager_v1*>(wl_registry_bind(
            registry, id, &zxdg_output_manager_v1_interface, std::min(version, 3u)));
    } else if (name == wl_seat_interface.name && !rec.seat) {
        // Only the first seat is followed. The bound of 7 matches the events that the pointer and
        // keyboard listeners handle.
        rec.seat = static_cast<wl_seat*>(
            wl_registry_bind(registry, id, &wl_seat_interface, std::min(version, 7u)));
        wl_seat_add_listener(rec.seat, &kSeatListener, nullptr);
    } else if (name == wl_output_interface.name) {
        auto o = std::make_unique<Output>();
        // No listener is attached: name, place and size come through xdg-output instead.
        o->output =
            static_cast<wl_output*>(wl_registry_bind(registry, id, &wl_output_interface, 2));
        rec.outputs.push_back(std::move(o));
    }
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener{onGlobal, onGlobalRemove};

}  // namespace

int main(int argc, char** argv) {
    // Only the first argument is looked at, so the two options cannot be combined.
    withTimes = argc > 1 && std::string(argv[1]) == "--times";
    globalsOnly = argc > 1 && std::string(argv[1]) == "--globals";
    rec.display = wl_display_connect(nullptr);
    if (!rec.display) {
        std::fprintf(stderr, "nivlet-wl-recorder: no Wayland display\n");
        return 1;
    }
    wl_registry* registry = wl_display_get_registry(rec.display);
    wl_registry_add_listener(registry, &kRegistryListener, nullptr);
    // Returns after the compositor has announced its globals, so onGlobal() has bound what exists
    // before the checks below.
    wl_display_roundtrip(rec.display);
    if (globalsOnly)
        return 0;
    // A seat is not required: without one the windows still show, and there is just no input to
    // print.
    if (!rec.compositor || !rec.shm || !rec.wm || !rec.outputManager || rec.outputs.empty()) {
        std::fprintf(stderr, "nivlet-wl-recorder: the compositor lacks what it needs\n");
        return 1;
    }
    for (auto& o : rec.outputs) {
        o->xdg = zxdg_output_manager_v1_get_xdg_output(rec.outputManager, o->output);
        zxdg_output_v1_add_listener(o->xdg, &kXdgOutputListener, o.get());
    }
    // Waits for each output's position, size and name, which the "output" lines and window titles
    // below need. The seat's capabilities, requested during the first roundtrip, arrive here too.
    wl_display_roundtrip(rec.display);
    for (auto& o : rec.outputs) {
        say("output " + o->name + " " + std::to_string(o->x) + " " + std::to_string(o->y) + " " +
            std::to_string(o->width) + " " + std::to_string(o->height));
        o->surface = wl_compositor_create_surface(rec.compositor);
        o->xdgSurface = xdg_wm_base_get_xdg_surface(rec.wm, o->surface);
        xdg_surface_add_listener(o->xdgSurface, &kSurfaceListener, o.get());
        o->toplevel = xdg_surface_get_toplevel(o->xdgSurface);
        xdg_toplevel_add_listener(o->toplevel, &kToplevelListener, o.get());
        xdg_toplevel_set_title(o->toplevel, ("nivlet-wl-recorder " + o->name).c_str());
        // Naming the output ties this window to it; at() depends on that when it adds this
        // output's origin.
        xdg_toplevel_set_fullscreen(o->toplevel, o->output);
        // This first commit carries no buffer on purpose. xdg-shell forbids attaching one before
        // the first configure, and this commit is what asks for that configure.
        wl_surface_commit(o->surface);
    }
    // Bounded by the test that started us: it kills us at its end; a closed connection
    // ends the loop too.
    while (wl_display_dispatch(rec.display) >= 0) {
        if (!rec.ready) {
            bool all = true;
            // One window not yet configured keeps this false, and the check is repeated after the
            // next batch of events.
            for (auto& o : rec.outputs) all = all && o->shown;
            if (all) {
                // The last commits may still be on their way; the roundtrip makes sure the
                // compositor has handled them before a test is told to go on. Events dispatched
                // meanwhile print ahead of "ready".
                wl_display_roundtrip(rec.display);
                rec.ready = true;
                say("ready");
            }
        }
    }
    return 0;
}
