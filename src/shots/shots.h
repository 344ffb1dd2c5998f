#pragma once

#include <QImage>
#include <functional>
#include <string>
#include <vector>

namespace nivlet {

// One picture of one view in one state, for `./nivlet shots`.
struct Shot {
    std::string area;     // groups the index: "notch", "tray", "guide"...
    std::string name;     // the file's stem, unique over all areas: [a-z0-9-]
    std::string caption;  // one line under the picture
    std::function<QImage()> render;
};

// Every shot of every view. Each area adds its own in a function of its own files,
// `void addXxxShots(Shots&)` declared in `ui/<area>/<area>_shots.h`, and the shots tool's
// main calls it: one include and one line per area.
class Shots {
  public:
    void add(Shot shot) { shots_.push_back(std::move(shot)); }
    void add(std::string area, std::string name, std::string caption,
             std::function<QImage()> render) {
        add(Shot{std::move(area), std::move(name), std::move(caption), std::move(render)});
    }
    const std::vector<Shot>& all() const { return shots_; }

  private:
    std::vector<Shot> shots_;
};

// Renders the shots whose name contains |filter| (all when empty) into |folder| as
// <name>.png, and writes <folder>/index.html listing them by area. Prints one line per
// failure on |errors|; returns the number of failures (a null image, a duplicate name, a
// file that cannot be written).
int writeShots(const Shots& shots, const std::string& folder, const std::string& filter,
               std::ostream& errors);

}  // namespace nivlet
