// Where a window of fixed width stands: inside the area the desktop's panels leave free,
// with room above it for the window manager's title bar.
.pragma library

// Title bar and frame of a usual window manager, in points.
const frameTop = 36;
const frameBottom = 12;

function known(area) {
    return area.width > 0 && area.height > 0;
}

// A window that scrolls is a multiple of 4 points high: at 125 % or 150 % a height between
// device pixels would show a sliver of the content below the fold in its last row.
function cappedHeight(full, area) {
    if (!known(area))
        return full;
    const room = Math.max(200, area.height - frameTop - frameBottom);
    return full <= room ? full : Math.floor(room / 4) * 4;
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
