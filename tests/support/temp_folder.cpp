/*
 * Makes a private directory under the system temp path and deletes its tree on destruction; if
 * creation fails, the path stays empty and the destructor skips its work.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace nivlet {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "nivlet-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()))
        path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) {
        // Tests may leave read-only folders behind; make them removable first.
        for (auto it = fs::recursive_directory_iterator(path_, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            // is_directory follows links, so without the symlink test the change would reach a
            // link's target outside the tree.
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
}

}  // namespace nivlet
