#pragma once
// The live login sessions, in memory only, keyed by session token and kept in
// the order in which they were created.
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

#include "server/json/json_text.h"

namespace kitbay {

struct SessionRecord {
    std::string username;
    std::string role;  // copied at login; later account changes do not reach it
    std::string login_time;
    std::string ip;  // "unknown" when the peer address was not reported
    bool is_local = false;
};

// The record as /api/info shows it: username, role, login_time, ip, is_local.
ordered_json session_json(const SessionRecord& record);

struct Session {
    std::string token;
    SessionRecord record;
    std::chrono::steady_clock::time_point expires;
    std::string last_use;  // local time of its last request, as login_time
};

class SessionTable {
public:
    // Monotonic, so that sessions expire in the order they were made.
    using Clock = std::chrono::steady_clock;
    // As the cookie's Max-Age: a session ends when its browser forgets it.
    static constexpr std::chrono::seconds lifetime{604800};

    SessionTable() = default;
    // The index points into the list, so a copy would point into the original.
    SessionTable(const SessionTable&) = delete;
    SessionTable& operator=(const SessionTable&) = delete;

    // The session of that token, or null (also once it has expired).
    const SessionRecord* find(const std::string& token, Clock::time_point now = Clock::now()) const;
    // Its last use starts as its login time; it expires a lifetime after `now`.
    void insert(const std::string& token, SessionRecord record, Clock::time_point now = Clock::now());
    // Ends the sessions that have expired, then notes a request of the
    // session of that token (if it lives) at the local time `when`.
    void note_use(const std::string& token, const std::string& when, Clock::time_point now = Clock::now());
    // Removes the session of that token; false when there was none.
    bool erase(const std::string& token);
    // Removes, in table order, up to `limit` sessions that match; returns how many.
    std::size_t erase_matching(const std::function<bool(const SessionRecord&)>& matches,
                               std::size_t limit = static_cast<std::size_t>(-1));

    // Sessions in creation order.
    std::list<Session>::const_iterator begin() const { return sessions_.begin(); }
    std::list<Session>::const_iterator end() const { return sessions_.end(); }
    std::size_t size() const { return sessions_.size(); }

private:
    std::list<Session> sessions_;
    std::unordered_map<std::string, std::list<Session>::iterator> by_token_;
};

// One entry per session, in table order, local ones included: username, role,
// ip, login_time, is_local, then last_use; the entry of the session named by `current_token`
// (the caller's own) adds "current": true, so that two sessions of one account
// can be told apart (it comes before last_use).
ordered_json get_online_users(const SessionTable& sessions, const std::string& current_token);

// The number of sessions not made from the server machine.
std::size_t get_online_clients_count(const SessionTable& sessions);

}  // namespace kitbay
