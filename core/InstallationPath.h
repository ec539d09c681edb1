#pragma once

#include <string>
#include <string_view>

namespace kvortel {

// The file to open for a name written in an installation's data, which often comes from Windows:
// "\" separates folders; the name's bytes are CP1251, while names on disk are usually UTF-8;
// letter case may differ from the disk. Tried in turn for each part of the path: the name as it
// is, its UTF-8 form, then the one entry of the folder that matches it ignoring case. When
// nothing matches, the name with "/" separators is returned, so that opening it reports a
// missing file.
std::string ResolveInstallationPath(std::string_view name);

// A data file's name as configured: used as it is, unless only its UTF-8 form exists on disk (a
// CP1251 name carried over from a Windows installation).
std::string ResolveDataFileName(std::string_view name);

}  // namespace kvortel
