/*
 * Opens, copies or reveals a file through DesktopCalls and turns refusals and standard exceptions
 * into a result with a message to show. Each action first checks that the file exists, then makes
 * its system calls inside a try block, so callers need to look only at the result.
 */
#include "desktop/file_actions.h"

#include <exception>
#include <utility>

#include "desktop/command_line.h"
#include "desktop/desktop_path.h"
#include "server/system/error_text.h"

namespace kitbay {

std::string shell_refusal_text(std::intptr_t result) {
    return "系统无法打开此文件（错误代码 " + std::to_string(result) + "）";
}

DesktopResult install_file(DesktopCalls& calls, const std::string& path) {
    try {
        if (path.empty() || !calls.path_exists(path)) return {false, "文件不存在"};
        const std::intptr_t result = calls.shell_execute(std::nullopt, path, std::nullopt);
        // 33 or more counts as started; a result of 2, for example, becomes a refusal text that
        // carries the code 2.
        if (result <= 32) return {false, shell_refusal_text(result)};
        return {true, ""};
    } catch (const std::exception& error) {
        return {false, error_text(error)};
    }
}

TransferResult transfer_file(DesktopCalls& calls, const std::string& source_path, const std::string& target_dir,
                             const RecordRefusal& record_refusal) {
    try {
        if (!calls.path_exists(source_path)) return {false, "源文件不存在", ""};
        const PathStyle style = calls.path_style();
        const std::string destination = join_desktop_path(target_dir, base_name(source_path, style), style);
        // An empty text means the path is allowed; the first non-empty one ends the transfer and
        // becomes its message. The destination is checked as well, since it may name an existing
        // file that the copy would replace.
        for (const std::string* path : {&source_path, &target_dir, &destination})
            if (std::string refusal = record_refusal(*path); !refusal.empty()) return {false, std::move(refusal), ""};
        if (!calls.path_exists(target_dir)) calls.create_folders(target_dir);
        calls.copy_file(source_path, destination);
        return {true, "转存成功：" + destination, destination};
    } catch (const std::exception& error) {
        return {false, "转存失败：" + error_text(error), ""};
    }
}

std::string explorer_select_command(const std::string& path) {
    return "explorer " + quote_argument("/select,") + " " + quote_argument(path, /*always_quote=*/true);
}

DesktopResult open_in_explorer(DesktopCalls& calls, const std::string& path) {
    try {
        if (path.empty() || !calls.path_exists(path)) return {false, "文件不存在"};
        // The program is named twice: once as what to start, once as the first word of its command
        // line.
        calls.start_process("explorer", explorer_select_command(path));
        return {true, ""};
    } catch (const std::exception& error) {
        return {false, error_text(error)};
    }
}

}  // namespace kitbay
