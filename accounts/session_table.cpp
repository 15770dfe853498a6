/*
 * Keeps login sessions in a list ordered by creation, with a hash index from token to list
 * position. Each insertion and removal updates both, so the index never points at an erased node,
 * and list iterators stay valid while other sessions come and go. An expired session is hidden by
 * find at once, but stays in the list until note_use or another removal reaches it.
 */
#include "accounts/session_table.h"

namespace kitbay {

ordered_json session_json(const SessionRecord& record) {
    ordered_json data;
    data["username"] = record.username;
    data["role"] = record.role;
    data["login_time"] = record.login_time;
    data["ip"] = record.ip;
    data["is_local"] = record.is_local;
    return data;
}

const SessionRecord* SessionTable::find(const std::string& token, Clock::time_point now) const {
    auto found = by_token_.find(token);
    // The end is exclusive: exactly 604800 seconds after insertion the session is already gone for
    // the caller.
    if (found == by_token_.end() || now >= found->second->expires) return nullptr;
    return &found->second->record;
}

void SessionTable::insert(const std::string& token, SessionRecord record, Clock::time_point now) {
    // A token inserted again loses its old node first; otherwise that node would stay listed with
    // no index entry leading to it.
    erase(token);
    // Copied before the record is moved from on the next line.
    std::string last_use = record.login_time;
    sessions_.push_back({token, std::move(record), now + lifetime, std::move(last_use)});
    by_token_[token] = std::prev(sessions_.end());
}

void SessionTable::note_use(const std::string& token, const std::string& when, Clock::time_point now) {
    // Every session lives as long, so the oldest expire first.
    while (!sessions_.empty() && now >= sessions_.front().expires) {
        // The index entry goes first, because its key is read from the node that pop_front
        // destroys.
        by_token_.erase(sessions_.front().token);
        sessions_.pop_front();
    }
    auto found = by_token_.find(token);
    if (found != by_token_.end()) found->second->last_use = when;
}

bool SessionTable::erase(const std::string& token) {
    auto found = by_token_.find(token);
    if (found == by_token_.end()) return false;
    sessions_.erase(found->second);
    by_token_.erase(found);
    return true;
}

std::size_t SessionTable::erase_matching(const std::function<bool(const SessionRecord&)>& matches,
                                         std::size_t limit) {
    std::size_t removed = 0;
    for (auto it = sessions_.begin(); it != sessions_.end() && removed < limit;) {
        if (!matches(it->record)) {
            ++it;
            continue;
        }
        by_token_.erase(it->token);
        // erase returns the following node, so this branch must not advance the iterator as well.
        it = sessions_.erase(it);
        ++removed;
    }
    return removed;
}

ordered_json get_online_users(const SessionTable& sessions, const std::string& current_token) {
    ordered_json list = ordered_json::array();
    for (const Session& session : sessions) {
        ordered_json entry;
        entry["username"] = session.record.username;
        entry["role"] = session.record.role;
        entry["ip"] = session.record.ip;
        entry["login_time"] = session.record.login_time;
        entry["is_local"] = session.record.is_local;
        if (!current_token.empty() && session.token == current_token) entry["current"] = true;
        entry["last_use"] = session.last_use;
        list.push_back(std::move(entry));
    }
    return list;
}

std::size_t get_online_clients_count(const SessionTable& sessions) {
    std::size_t remote = 0;
    for (const Session& session : sessions)
        if (!session.record.is_local) ++remote;
    return remote;
}

}  // namespace kitbay
