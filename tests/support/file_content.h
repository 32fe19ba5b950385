// A whole file as bytes.
#pragma once

#include <optional>
#include <string>

// nullopt when the file cannot be opened (it does not exist, say).
std::optional<std::string> file_content(const std::string& path);
