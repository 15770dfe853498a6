#pragma once
// What the accounts keep for the life of the process: the sessions, the login
// throttle, the operation log's copy and the seed password. Handlers run one
// at a time on the service thread, so none of it is locked (the archive's
// index, shared with the workers, locks itself).
#include <memory>
#include <string>

#include "accounts/archive_index.h"
#include "accounts/log_cache.h"
#include "accounts/log_lane.h"
#include "accounts/login_throttle.h"
#include "accounts/operation_recorder.h"
#include "accounts/session_table.h"
#include "server/files/app_paths.h"
#include "server/http/awaited_work.h"
#include "server/system/lan_address_cache.h"

namespace kitbay {

struct Accounts final : OperationRecorder {
    AppPaths paths;
    // The password of the seeded admin account while no users.json exists.
    std::string seed_password;
    SessionTable sessions;
    LoginThrottle login_throttle;
    OperationLogCache operation_log;
    // Writes the log's entries on the workers, once the service runs.
    LogLane log_lane{paths, operation_log};
    // Writes the accounts file on the workers, one change at a time.
    AwaitedWork users_writes;
    // The LAN address that the login answers show.
    LanAddressCache lan_address;
    // Where the archive's entries begin, for pages of the whole archive.
    std::shared_ptr<ArchiveIndex> archive_index = std::make_shared<ArchiveIndex>();

    std::optional<Caller> caller(const RequestContext& ctx) const override;
    void record(const RequestContext& ctx, const std::string& action, const std::string& detail,
                const std::string& username = "", const std::string& path = "") override;
    void after_entries_written(const RequestContext& ctx) override;
};

}  // namespace kitbay
