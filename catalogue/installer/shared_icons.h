#pragma once
// The icons being answered, held once for every connection that sends them.
// A page of cards asks for dozens of icons at once, and a program may carry
// one of 4 MiB: a copy per connection would let a hundred connections that
// read nothing hold hundreds of MiB. Asked on the workers, so it is locked.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace kitbay {

class SharedIcons {
public:
    // `kept`: what the cache holds beyond the icons being sent, the latest
    // asked first. `live`: what all icons held may take, those being sent
    // included; beyond it a new icon is not made until some are sent.
    SharedIcons(std::size_t kept, std::size_t live) : kept_budget_(kept), live_budget_(live) {}
    SharedIcons(const SharedIcons&) = delete;
    SharedIcons& operator=(const SharedIcons&) = delete;

    struct Found {
        // Null when the program has no icon, or when `busy`.
        std::shared_ptr<const std::string> icon;
        // The icons held take the live budget: ask again once some are sent.
        bool busy = false;
    };

    // The icon of the program at `path` as `tag` names it (its size and time):
    // the one held, or what `read` gives (nothing: no icon). Workers asking for
    // the same icon at once wait for one read. What `read` throws goes on up.
    Found icon(const std::string& path, const std::string& tag,
               const std::function<std::optional<std::string>()>& read);

    // What the icons held take now, those being sent included.
    std::size_t live_bytes() const { return *live_bytes_; }

private:
    struct Held {
        std::string tag;
        std::weak_ptr<const std::string> icon;
        bool none = false;  // the program at this tag has no icon
    };
    using Kept = std::list<std::pair<std::string, std::shared_ptr<const std::string>>>;

    // What is held for path at tag, if anything (an icon, or that there is none).
    std::optional<Found> held(const std::string& path, const std::string& tag);
    Found hold(const std::string& path, const std::string& tag, std::optional<std::string> icon, Kept& released);
    // Moves what leaves the cache into `released`, to be let go unlocked.
    void forget_kept(const std::string& path, Kept& released);

    const std::size_t kept_budget_;
    const std::size_t live_budget_;
    std::mutex mutex_;
    std::condition_variable read_done_;
    // Paths being read now, by one worker each.
    std::set<std::string> reading_;
    // Every icon alive, by program path: sent by some connection, or kept.
    std::map<std::string, Held> held_;
    // The icons kept for the next ask, the latest first, within kept_budget_.
    Kept kept_;
    std::size_t kept_bytes_ = 0;
    // Counted down by each icon's release, which may come after this cache is gone.
    std::shared_ptr<std::atomic<std::size_t>> live_bytes_ = std::make_shared<std::atomic<std::size_t>>(0);
};

}  // namespace kitbay
