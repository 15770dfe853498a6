#pragma once
// Where the names and paths that the data-file routes receive lead on this
// server's disk, and whether they may be used: data files stay inside the
// data directory (links resolved), and the server's own records are never
// reachable through them.
#include <filesystem>
#include <string>

namespace kitbay {

struct DataFileTarget {
    // The text to answer when the name is refused; empty when it is usable.
    std::string refusal;
    // The file the name leads to, links resolved; set when usable.
    std::filesystem::path path;
};

// A data-file name, relative to the data directory (UTF-8). Refused: forms
// that would reach the network or a device or that Windows opens as another
// name, absolute paths, names leading out of the data directory or to the
// directory itself, the system records and the server's temporary files
// (whatever leads to them). A refused name is examined on the local disk at
// most, never changed. Throws when the disk cannot be examined.
DataFileTarget locate_data_file(const std::string& data_dir, const std::string& name);

// A path anywhere on the server (relative ones from the working folder):
// the refusal for the forms above that reach the network or a device or
// disguise a name, and for a path that leads to a system record; empty when
// it may be used.
std::string server_path_refusal(const std::string& data_dir, const std::string& path);

// A path anywhere on the server, in any form a copy would open (relative ones
// from the working folder): the refusal when it leads to a system record, to
// the log's archive or into it, or through a link to nothing (where a copy
// would land cannot be told); empty otherwise, and for the empty path.
// Throws when the disk cannot be examined.
std::string record_path_refusal(const std::string& data_dir, const std::string& path);

}  // namespace kitbay
