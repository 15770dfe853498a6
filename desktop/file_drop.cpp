/*
 * Builds a file drop block in memory and passes it to the clipboard. The bytes are first assembled
 * in a string, then copied into global memory, and only then is the clipboard opened, so an
 * allocation failure leaves its content untouched. Two scope guards cover the early returns: one
 * frees the memory, the other closes the clipboard.
 */
#include "desktop/file_drop.h"

#include <cstdint>
#include <cstring>
#include <exception>

#include "desktop/desktop_handles.h"
#include "server/system/error_text.h"
#include "server/text/utf16_text.h"

namespace kitbay {
namespace {

// The header is five 32-bit fields, 5 x 4 = 20 bytes, and the path follows directly.
constexpr std::uint32_t file_list_offset = 20;

void put_u32(std::string& block, std::uint32_t value) {
    // Lowest byte first, whatever the host's byte order: 20 is written as 14 00 00 00 in hex.
    for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>((value >> shift) & 0xFF);
}

void put_u16(std::string& block, std::uint16_t value) {
    block += static_cast<char>(value & 0xFF);
    block += static_cast<char>(value >> 8);
}

// Closes the clipboard on the way out of any path that opened it.
class ClipboardOpen {
public:
    explicit ClipboardOpen(DesktopCalls& calls) : calls_(calls) {}
    ~ClipboardOpen() { close(); }
    ClipboardOpen(const ClipboardOpen&) = delete;
    ClipboardOpen& operator=(const ClipboardOpen&) = delete;
    // Clearing open_ lets the destructor run after an explicit close without closing twice.
    void close() {
        if (open_) calls_.close_clipboard();
        open_ = false;
    }

private:
    DesktopCalls& calls_;
    bool open_ = true;
};

DesktopResult put_on_clipboard(DesktopCalls& calls, const std::string& path) {
    const std::string block = file_drop_block(path);
    OwnedGlobalMemory memory(calls.global_alloc(block.size()), {&calls});
    if (!memory) return {false, "内存分配失败"};
    void* address = calls.global_lock(memory.get());
    if (!address) return {false, "内存锁定失败"};
    std::memcpy(address, block.data(), block.size());
    calls.global_unlock(memory.get());

    if (!calls.open_clipboard()) return {false, "无法打开剪贴板"};
    // Created only once opening has succeeded, so a clipboard that could not be opened is not
    // closed here.
    ClipboardOpen clipboard(calls);
    calls.empty_clipboard();
    const bool taken = calls.set_clipboard_file_drop(memory.get());
    // Closed before the result is judged, so a failure leaves it closed (and empty).
    clipboard.close();
    if (!taken) return {false, "剪贴板设置失败"};
    // Without this the destructor of memory would free a block that the clipboard still uses.
    memory.release();  // the system owns it now
    return {true, "已复制到剪贴板"};
}

}  // namespace

std::string file_drop_block(std::string_view utf8_path) {
    const std::u16string units = utf16_from_utf8(utf8_path);
    std::string block;
    // 20 header bytes and 4 terminator bytes make the 24; a path of 6 units needs 24 + 12 = 36.
    block.reserve(24 + 2 * units.size());
    put_u32(block, file_list_offset);
    put_u32(block, 0);  // pt.x
    put_u32(block, 0);  // pt.y
    put_u32(block, 0);  // fNC
    put_u32(block, 1);  // fWide
    for (char16_t unit : units) put_u16(block, static_cast<std::uint16_t>(unit));
    put_u32(block, 0);  // the path's terminator and the list's
    return block;
}

DesktopResult copy_file_to_clipboard(DesktopCalls& calls, const std::string& path) {
    try {
        if (path.empty() || !calls.path_exists(path)) return {false, "文件不存在"};
        return put_on_clipboard(calls, path);
    } catch (const std::exception& error) {
        return {false, error_text(error)};
    }
}

}  // namespace kitbay
