// The parts of the bench, each adding its rows to the table (and its raw figures to the
// report's details). The driver runs them in this order.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "run/programs.h"
#include "run/streams.h"
#include "run/table.h"

namespace nivlet::bench {

void intake(const Env& env, Report& rep);
void frameLoop(const Env& env, Report& rep);
void overlay(const Env& env, Report& rep);
void notch(const Env& env, Report& rep);
void textTyping(const Env& env, Report& rep);
// The floor of the end-to-end rows: receive + open + one XTest motion, per rate.
std::map<int, StreamFigures> directPath(const Env& env, Report& rep);
// The peer, per rate; nothing (and |why|) when it could not run.
std::optional<std::map<int, StreamFigures>> barrier(const Env& env, bool tls, std::string& why);
void homes(const Env& env, Report& rep);
// Nivlet end to end through XTest, judged against the direct path and the peer; its
// figures per rate.
std::map<int, StreamFigures> ours(const Env& env, Report& rep,
                                  const std::map<int, StreamFigures>& floor,
                                  const std::map<int, StreamFigures>& peer);
// Nivlet end to end through the wlroots way (a headless sway), judged against XTest's
// figures of the same run and the peer's.
void wlroots(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
             const std::map<int, StreamFigures>& peer);
// The same through KDE's fake input (kwin_wayland) and the RemoteDesktop portal (mutter).
void kdeFakeInput(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
                  const std::map<int, StreamFigures>& peer);
void portal(const Env& env, Report& rep, const std::map<int, StreamFigures>& xtest,
            const std::map<int, StreamFigures>& peer);
// The peer's own rows, with and without TLS.
void peerRows(Report& rep, const std::optional<std::map<int, StreamFigures>>& plain,
              const std::optional<std::map<int, StreamFigures>>& tls, const std::string& whyPlain,
              const std::string& whyTls);

}  // namespace nivlet::bench
