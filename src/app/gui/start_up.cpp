#include "app/gui/start_up.h"

#include <unistd.h>

#include <filesystem>

#include "app/agent/gui_display.h"
#include "app/agent/run_headless.h"
#include "app/gui/gui_app.h"
#include "platform/linux/program_layout.h"

namespace nivlet {

namespace {

// Headless, this process becomes the lean program beside it, so that the interface's
// libraries are not mapped for nothing; where that program is missing it carries on as
// it is. Returns only when it did not become it.
void becomeHeadlessProgram(char** argv) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return;
    const auto program = headlessProgramFor(self);
    if (!program)
        return;
    ::execv(program->c_str(), argv);
}

}  // namespace

int startUp(int argc, char** argv) {
    const auto prepared = prepareProcess(argc, argv);
    if (const int* status = std::get_if<int>(&prepared))
        return *status;
    const auto& options = std::get<LaunchOptions>(prepared);
    const GuiChoice display = options.headless ? GuiChoice{} : findGuiChoice();
    if (display.display != GuiDisplay::none)
        return runGui(options, display, argc, argv);
    becomeHeadlessProgram(argv);
    return runHeadless(options, argc, argv,
                       options.headless ? SayNoDisplay::no : SayNoDisplay::yes);
}

}  // namespace nivlet
