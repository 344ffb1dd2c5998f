/*
 * Renders shots to PNG files and builds one HTML page that shows them grouped by area. writeShots
 * goes through the shots once, in the order they were added, saving each picture and noting its
 * caption and size. The page is then written from those notes, so a shot that failed does not
 * appear on it. A failed shot is reported and counted and the loop goes on; a folder that cannot
 * be created ends the run at once.
 */
#include <QDir>
#include <QFile>
#include <QString>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "shots/shots.h"

namespace nivlet {

namespace {

// Works byte by byte, which leaves UTF-8 text intact, since no byte of a multi-byte character
// equals one of these four ASCII characters. "A & B" becomes "A &amp; B".
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The name becomes a file name and goes unescaped into the page's src attribute, so path
// separators, dots, quotes and spaces are refused, as are capitals and the empty name.
bool goodName(const std::string& name) {
    if (name.empty())
        return false;
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

}  // namespace

int writeShots(const Shots& shots, const std::string& folder, const std::string& filter,
               std::ostream& errors) {
    int failures = 0;
    const QString dir = QString::fromStdString(folder);
    if (!QDir().mkpath(dir)) {
        errors << "shots: cannot create " << folder << "\n";
        return 1;
    }
    std::set<std::string> names;
    // area → (name, caption, width, height), in the order the areas added them
    std::vector<std::string> areas;
    std::map<std::string, std::vector<std::tuple<std::string, std::string, int, int>>> rows;
    for (const Shot& shot : shots.all()) {
        // Shots outside the filter are skipped before the name check, so a bad or repeated name
        // among them is not counted.
        if (!filter.empty() && shot.name.find(filter) == std::string::npos)
            continue;
        // A well-formed name is taken from here on, even if its picture then fails, so a later
        // shot of the same name is still refused.
        if (!goodName(shot.name) || !names.insert(shot.name).second) {
            errors << "shots: bad or repeated name \"" << shot.name << "\"\n";
            ++failures;
            continue;
        }
        // A shot without a render function takes the same path as one that gave a null image.
        const QImage image = shot.render ? shot.render() : QImage();
        if (image.isNull()) {
            errors << "shots: " << shot.name << " rendered nothing\n";
            ++failures;
            continue;
        }
        const QString file = dir + "/" + QString::fromStdString(shot.name) + ".png";
        if (!image.save(file, "PNG")) {
            errors << "shots: cannot write " << file.toStdString() << "\n";
            ++failures;
            continue;
        }
        // Must come before rows[shot.area] below, which creates the key. The map sorts its keys;
        // this vector keeps the order in which areas first had a saved picture.
        if (!rows.count(shot.area))
            areas.push_back(shot.area);
        // Shown at its size in points: a dense picture stays sharp rather than large.
        const QSizeF points = image.deviceIndependentSize();
        // An image 1240 pixels wide with a device pixel ratio of 2 is listed as 620 wide.
        rows[shot.area].emplace_back(shot.name, shot.caption, qRound(points.width()),
                                     qRound(points.height()));
    }

    std::ostringstream html;
    html << "<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>Nivlet shots</title>\n"
            "<style>body{background:#202228;color:#e8e9ee;font:14px sans-serif;margin:24px}"
            "figure{display:inline-block;margin:0 24px 24px 0;vertical-align:top}"
            "img{background:repeating-conic-gradient(#3a3d46 0 25%,#2e3038 0 50%) 0 0/16px 16px;"
            "border:1px solid #444}figcaption{max-width:620px;color:#a0a6b4}</style>\n"
            "</head><body>\n<h1>Nivlet shots</h1>\n";
    for (const auto& area : areas) {
        html << "<h2>" << escaped(area) << "</h2>\n";
        for (const auto& [name, caption, w, h] : rows[area]) {
            html << "<figure><img src=\"" << name << ".png\" width=\"" << w << "\" height=\"" << h
                 << "\" alt=\"" << escaped(name) << "\"><figcaption><b>" << escaped(name) << "</b> "
                 << escaped(caption) << "</figcaption></figure>\n";
        }
    }
    html << "</body></html>\n";
    QFile index(dir + "/index.html");
    const std::string text = html.str();
    // A short write counts as a failure too, hence the comparison of byte counts.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        index.write(text.data(), qint64(text.size())) != qint64(text.size())) {
        errors << "shots: cannot write " << folder << "/index.html\n";
        ++failures;
    }
    return failures;
}

}  // namespace nivlet
