/*
 * Hands out program icons as shared pointers, so that connections sending the same icon share one
 * copy. icon() looks for one held under the path and tag; failing that, one worker reads it with
 * the mutex released while others wait. hold() files the result twice: a weak pointer in held_
 * finds the icon as long as someone has it, a strong one in kept_ keeps recent icons alive.
 */
#include "catalogue/installer/shared_icons.h"

#include <algorithm>
#include <utility>

namespace kitbay {

SharedIcons::Found SharedIcons::icon(const std::string& path, const std::string& tag,
                                     const std::function<std::optional<std::string>()>& read) {
    // Released after the lock: the last release of an icon counts it out.
    Kept released;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (std::optional<Found> found = held(path, tag)) return *found;
        // A path already in reading_ is another worker's. After the wait held() is asked again,
        // since that read may have thrown or been for another tag.
        if (reading_.insert(path).second) break;
        read_done_.wait(lock);
    }
    std::optional<std::string> icon;
    lock.unlock();
    try {
        icon = read();
    } catch (...) {
        // Without this the path would stay in reading_ and its waiters would sleep on.
        lock.lock();
        reading_.erase(path);
        read_done_.notify_all();
        throw;
    }
    lock.lock();
    reading_.erase(path);
    read_done_.notify_all();
    return hold(path, tag, std::move(icon), released);
}

std::optional<SharedIcons::Found> SharedIcons::held(const std::string& path, const std::string& tag) {
    const auto found = held_.find(path);
    if (found == held_.end() || found->second.tag != tag) return std::nullopt;
    if (found->second.none) return Found{};
    std::shared_ptr<const std::string> icon = found->second.icon.lock();
    if (!icon) return std::nullopt;
    // Asked again: kept the longest.
    const auto kept = std::find_if(kept_.begin(), kept_.end(), [&](const auto& entry) { return entry.first == path; });
    if (kept != kept_.end()) kept_.splice(kept_.begin(), kept_, kept);
    return Found{std::move(icon)};
}

void SharedIcons::forget_kept(const std::string& path, Kept& released) {
    for (auto it = kept_.begin(); it != kept_.end();) {
        auto next = std::next(it);
        if (it->first == path) {
            kept_bytes_ -= it->second->size();
            released.splice(released.end(), kept_, it);
        }
        it = next;
    }
}

SharedIcons::Found SharedIcons::hold(const std::string& path, const std::string& tag,
                                     std::optional<std::string> icon, Kept& released) {
    forget_kept(path, released);
    for (auto it = held_.begin(); it != held_.end();)
        it = !it->second.none && it->second.icon.expired() ? held_.erase(it) : std::next(it);
    if (!icon) {
        held_[path] = Held{tag, {}, true};
        return Found{};
    }
    const std::size_t size = icon->size();
    // Additions happen under the mutex and releases only lower the count, so the budget still
    // holds at the addition below.
    if (*live_bytes_ + size > live_budget_) {
        held_.erase(path);
        return Found{nullptr, true};
    }
    *live_bytes_ += size;
    std::shared_ptr<const std::string> made(new std::string(std::move(*icon)),
                                            [live = live_bytes_](const std::string* gone) {
                                                *live -= gone->size();
                                                delete gone;
                                            });
    held_[path] = Held{tag, made, false};
    if (size <= kept_budget_) {
        kept_.emplace_front(path, made);
        kept_bytes_ += size;
        // The new icon fits alone and sits in front, so it stays: with 8 MiB allowed, three icons
        // of 3 MiB make 9, and dropping the last leaves 6.
        while (kept_bytes_ > kept_budget_) {
            kept_bytes_ -= kept_.back().second->size();
            released.splice(released.end(), kept_, std::prev(kept_.end()));
        }
    }
    return Found{std::move(made)};
}

}  // namespace kitbay
