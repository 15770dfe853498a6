#pragma once
#include <string>

namespace kitbay {

// Local time as "%Y-%m-%d %H:%M:%S", the form of every timestamp the program stores.
std::string now_text();

// Local time as "%Y%m%d-%H%M%S", for file names.
std::string now_compact();

}  // namespace kitbay
