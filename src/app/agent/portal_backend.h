#pragma once

#include <memory>
#include <optional>

#include "app/agent/input_backend.h"
#include "input/input_way.h"

namespace nivlet {

// The start-up hint while the portal asks the user.
inline constexpr char kPortalAccessHint[] =
    "The desktop asks whether Nivlet may control it: allow it in its dialog (on GNOME, switch "
    "on \"Allow remote interaction\" before Share).";

// Input through the desktop's RemoteDesktop portal (|facts| from its name lookup): one
// session, asked for when the sink is made, with a linked screen cast where PipeWire runs.
// The displays are the streams' once started, |fallback|'s until then. Trusted while the
// session is started with pointer and keyboard. keepSettings reads and stores the restore
// token (from version 2 on); askAgain asks for a new session after a refusal or a close.
InputBackend portalBackend(const PortalFacts& facts, CommandKey command,
                           std::unique_ptr<DisplaySource> fallback);

}  // namespace nivlet
