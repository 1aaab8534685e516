#pragma once
// The events that are sent most often or are largest, written straight as text, byte for byte
// what Hub::serialize makes of their JSON builders in events.h: a flood of lines, a member list
// of tens of thousands or a snapshot of thousands of lines costs one pass and no JSON tree.
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "events/events.h"
#include "model/window.h"

namespace vesk::events {

// users(cid, w)
std::string usersText(const std::string& cid, const Window& w);
// line(cid, key, l)
std::string lineText(const std::string& cid, const std::string& key, const Line& l);
// scriptEvent(e)
std::string scriptEventText(const ScriptEvent& e);
// connRecordFull(c, wins, active), appended to `out`.
void appendConnFull(std::string& out, const ConnRecord& c, const std::map<std::string, Window>& wins,
                    const std::string& active);
// snapshot(conns, cfg, dcc, dataDir), where `conns` holds each connection's appendConnFull text.
std::string snapshotText(const std::vector<std::string>& conns, const config::Config& cfg,
                         const nlohmann::json& dcc, const std::string& dataDir);

}  // namespace vesk::events
