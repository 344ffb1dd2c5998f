// Where a window of fixed width stands: inside the area the desktop's panels leave free,
// with room above it for the window manager's title bar.
.pragma library

// Title bar and frame of a usual window manager, in points.
const frameTop = 36;
const frameBottom = 12;

function known(area) {
    return area.width > 0 && area.height > 0;
}

function cappedHeight(full, area) {
    return known(area) ? Math.min(full, Math.max(200, area.height - frameTop - frameBottom)) : full;
}

function centredX(width, area, screen) {
    if (known(area))
        return area.x + Math.max(0, (area.width - width) / 2);
    return screen ? (screen.width - width) / 2 + screen.virtualX : 0;
}

function centredY(height, area, screen) {
    if (known(area))
        return area.y + Math.max(frameTop, (area.height - height) / 2);
    return screen ? (screen.height - height) / 2 + screen.virtualY : 0;
}
