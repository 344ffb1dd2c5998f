// Colours for the controls of the light (or dark) desktop windows, derived from the
// window's colours (passed in, so that bindings follow them) so that every control reads on either: text at least 4.5:1 against
// what lies under it, control edges and tracks at least 3:1.
.pragma library

function channel(v) {
    return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
}

function luminance(c) {
    return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b);
}

function contrast(a, b) {
    const la = luminance(a);
    const lb = luminance(b);
    return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

function isDark(window) {
    return luminance(window) < 0.2;
}

// Edges, tracks and off knobs: about 4:1 on the window and on a card above it.
function line(window) {
    return isDark(window) ? "#8f939c" : "#6b6f78";
}

// The fill of a chosen or switched-on control, the focus ring and the slider's value.
function accent(window) {
    return isDark(window) ? "#8ab4f8" : "#2456c7";
}

// Text drawn on the accent fill.
function onAccent(window) {
    return isDark(window) ? "#0b1220" : "#ffffff";
}

// Links: 5:1 and more on the window and on cards.
function link(window) {
    return isDark(window) ? "#9cc0fa" : "#1d4fb8";
}

// A button's face: a shade off the window, so the edge (not the fill) carries the shape.
function face(w, pressed, hovered) {
    const k = isDark(w) ? 1 : -1;
    const d = pressed ? 0.12 : hovered ? 0.06 : 0.02;
    return Qt.rgba(Math.min(1, Math.max(0, w.r + k * d)), Math.min(1, Math.max(0, w.g + k * d)),
                   Math.min(1, Math.max(0, w.b + k * d)), 1);
}

// Secondary text: the window's text at reduced strength, still above 4.5:1.
function secondary(t) {
    return Qt.rgba(t.r, t.g, t.b, 0.68);
}

// "Allowed", check marks: a green that reads as text; white reads on it as a fill.
function good(window) {
    return isDark(window) ? "#5cc776" : "#1b6e2f";
}

// Text on the controls' own faces (a style's button palette may not follow the desktop).
// A colour, not a name: secondary() reads its channels.
function text(window) {
    return isDark(window) ? Qt.rgba(0xf0 / 255, 0xf1 / 255, 0xf3 / 255, 1)
                          : Qt.rgba(0x1c / 255, 0x1e / 255, 0x22 / 255, 1);
}
