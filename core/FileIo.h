#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kvortel {

// The operator's text for a failed file operation ("File not found", "File access denied", ...).
std::string IoErrorText(int errorNumber);

// The whole file, as bytes. Raises the input/output error text when it cannot be read.
std::string ReadFileBytes(const std::string& fileName);

// Replaces the file's contents as one step: the bytes go to a temporary file in the same folder
// (".<name>.kvortel-save-XXXXXX"), which is flushed to disk and renamed over the old one, so a
// failed or killed write leaves the previous file intact. The temporary files that killed saves
// of the same file left behind are removed first. A symbolic link is followed and its target
// replaced; an existing file keeps its permissions. Raises the input/output error text on failure.
void ReplaceFileBytes(const std::string& fileName, std::string_view bytes);

// The same, but the file gets `mode` whatever it had (0600 for a file of secrets); a mode of
// 0600 or stricter is also the only one it has on the way, from creation to rename.
void ReplaceFileBytes(const std::string& fileName, std::string_view bytes,
                      std::optional<unsigned> mode);

}  // namespace kvortel
