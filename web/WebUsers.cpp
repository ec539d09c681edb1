/*
 * Reads, checks, changes and writes the list of web users, one NAME:ROLE:HASH line each, and
 * checks passwords against it with libsodium's Argon2id. Load builds the list and refuses the
 * whole file at the first thing wrong with it; Set and Remove change only the list in memory,
 * which Save then writes back. LoadForPage is Load with a stricter view of an empty list.
 */
#include "web/WebUsers.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/Error.h"
#include "core/FileIo.h"

namespace kvortel {
namespace {

// Interactive rather than moderate limits: 64 MiB and about a tenth of a second per check. A
// sign-in is needed once per session, failed ones are slowed per address anyway, and a check
// with the moderate 256 MiB would hold up the station for most of a second and may not fit in
// the memory of the small boxes that run the service.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr std::size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr std::string_view kHashTag = "$argon2id$";

void InitSodium() {
  if (::sodium_init() < 0) throw Error("Web users: the password library cannot start");
}

// The text holds a random salt and the cost limits beside the hash, so verifying needs nothing
// else, and hashing the same password twice gives two different texts.
std::string Hash(std::string_view password) {
  InitSodium();
  char hash[crypto_pwhash_STRBYTES];
  if (::crypto_pwhash_str_alg(hash, password.data(), password.size(), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw Error("Web users: not enough memory to hash the password");
  }
  return hash;
}

std::string FileError(const std::string& fileName, const std::string& problem) {
  std::string text = "Web users file '";
  text += fileName;
  text += "': ";
  text += problem;
  return text;
}

// The mask drops the file type bits: 0100644 becomes "0644". Four octal digits and the null fit
// the buffer.
std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// One "NAME:ROLE:HASH" line; `number` counts from 1 for the error text.
WebUser ParseLine(std::string_view line, std::size_t number, const std::string& fileName) {
  // Returns the error instead of throwing it, so that each `throw` stands where parsing stops.
  const auto fail = [&](const char* problem) {
    std::string text = "line ";
    text += std::to_string(number);
    text += ": ";
    text += problem;
    return Error(FileError(fileName, text));
  };
  const auto first = line.find(':');
  // Without a first colon the search is skipped, as npos + 1 would wrap to 0 and start over. Only
  // the first two colons divide the line; the hash is all that follows.
  const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
  if (second == std::string_view::npos) throw fail("not NAME:ROLE:HASH");
  WebUser user;
  user.name = line.substr(0, first);
  if (!ValidWebUserName(user.name)) throw fail("not a user name");
  const auto role = ParseWebRole(line.substr(first + 1, second - first - 1));
  if (!role) throw fail("the role is neither viewer nor operator");
  user.role = *role;
  user.hash = line.substr(second + 1);
  // crypto_pwhash_STRBYTES counts the terminating null, so a hash that long cannot be a valid one.
  if (!user.hash.starts_with(kHashTag) || user.hash.size() >= crypto_pwhash_STRBYTES) {
    throw fail("not an Argon2id password hash");
  }
  return user;
}

}  // namespace

// Save writes these names and ParseWebRole reads them back, so both must change together. A value
// other than kOperator is written as viewer.
const char* WebRoleName(WebRole role) {
  return role == WebRole::kOperator ? "operator" : "viewer";
}

std::optional<WebRole> ParseWebRole(std::string_view name) {
  if (name == "viewer") return WebRole::kViewer;
  if (name == "operator") return WebRole::kOperator;
  return std::nullopt;
}

// The allowed characters leave out ':' and line breaks, which would split a line of the users file
// in the wrong place. The ranges are spelled out, so the locale has no say.
bool ValidWebUserName(std::string_view name) {
  return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  });
}

WebUsers WebUsers::Load(const std::string& fileName) {
  WebUsers users;
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing file is an empty list, not an error; LoadForPage tells the two kinds of empty apart.
  if (fd < 0 && errno == ENOENT) return users;
  if (fd < 0) throw Error(FileError(fileName, IoErrorText(errno)));
  struct stat info {};
  const bool known = ::fstat(fd, &info) == 0;
  ::close(fd);
  // A folder can be opened for reading too, so a successful open does not yet mean a regular file.
  if (!known || !S_ISREG(info.st_mode)) throw Error(FileError(fileName, "not a file"));
  // As ssh does with a private key: refused, not warned about, since a warning in a service's
  // journal goes unread while the hashes stay open to every account on the machine.
  if ((info.st_mode & 077) != 0) {
    std::string problem = "its mode ";
    problem += ModeText(info.st_mode);
    problem +=
        " lets the group or others at the password hashes; allow the owner alone (chmod 600)";
    throw Error(FileError(fileName, problem));
  }
  const std::string text = ReadFileBytes(fileName);
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    auto end = text.find('\n', start);
    // A last line without a newline still counts: `start` then becomes size + 1 and ends the loop.
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Counted before blank lines are skipped, so the number in an error is the one an editor
    // shows.
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    WebUser user = ParseLine(line, number, fileName);
    // Find returns the first match, so a second entry for the name would never take effect.
    if (users.Find(user.name) != nullptr) {
      std::string problem = "user '";
      problem += user.name;
      problem += "' is listed twice";
      throw Error(FileError(fileName, problem));
    }
    users.users_.push_back(std::move(user));
  }
  return users;
}

WebUsers WebUsers::LoadForPage(const std::string& fileName) {
  WebUsers users = Load(fileName);
  // No file means that no sign-in was set up, while a file without users would shut everybody out;
  // only the second is an error.
  if (users.users_.empty() && ::access(fileName.c_str(), F_OK) == 0) {
    throw Error(FileError(fileName,
                          "lists no users, so the page lets nobody in: add one (kvortel "
                          "--add-user NAME), or remove the file to let this machine in without "
                          "a sign-in"));
  }
  return users;
}

// A name missing from either list gives false. Setting the same password again also counts as a
// change, because its new salt gives another hash.
bool WebUsers::SameIn(const WebUsers& other, std::string_view name) const {
  const WebUser* mine = Find(name);
  const WebUser* theirs = other.Find(name);
  return mine != nullptr && theirs != nullptr && mine->role == theirs->role &&
         mine->hash == theirs->hash;
}

void WebUsers::Save(const std::string& fileName) const {
  std::string text;
  for (const WebUser& user : users_) {
    text += user.name;
    text += ':';
    text += WebRoleName(user.role);
    text += ':';
    text += user.hash;
    text += '\n';
  }
  try {
    // Mode 0600 is what Load insists on: a file open to the group or others would be refused at
    // the next start.
    ReplaceFileBytes(fileName, text, 0600);
  } catch (const Error& error) {
    throw Error(FileError(fileName, error.what()));
  }
}

// The pointer goes into the vector, so it holds only until the list is next changed.
const WebUser* WebUsers::Find(std::string_view name) const {
  const auto found = std::find_if(users_.begin(), users_.end(),
                                  [name](const WebUser& user) { return user.name == name; });
  return found == users_.end() ? nullptr : &*found;
}

void WebUsers::Set(std::string_view name, WebRole role, std::string_view password) {
  if (!ValidWebUserName(name)) {
    throw Error("Web users: a name is 1 to 64 letters, digits, '.', '_' or '-'");
  }
  if (password.empty()) throw Error("Web users: the password is empty");
  // Hashed before the list is touched, so a failure here leaves the users as they were.
  WebUser user{std::string(name), role, Hash(password)};
  const auto existing = std::find_if(users_.begin(), users_.end(),
                                     [name](const WebUser& other) { return other.name == name; });
  if (existing != users_.end()) {
    *existing = std::move(user);
  } else {
    users_.push_back(std::move(user));
  }
}

// False means there was no such user. At most one entry can match, since Load and Set keep names
// unique.
bool WebUsers::Remove(std::string_view name) {
  const auto removed =
      std::erase_if(users_, [name](const WebUser& user) { return user.name == name; });
  return removed != 0;
}

// An unknown name is checked against a decoy hash, so that the answer takes about as long as for a
// known one and its timing does not tell which names exist.
std::optional<WebRole> WebUsers::Verify(std::string_view name, std::string_view password) const {
  InitSodium();
  const WebUser* user = Find(name);
  if (user == nullptr) {
    // Made at the first unknown name and then kept, so later ones cost a single verification, as a
    // known name does.
    if (decoyHash_.empty()) {
      unsigned char random[32];
      ::randombytes_buf(random, sizeof random);
      decoyHash_ = Hash({reinterpret_cast<const char*>(random), sizeof random});
    }
    // The result is dropped on purpose: whatever the password, an unknown name gets no role.
    [[maybe_unused]] const int decoy =
        ::crypto_pwhash_str_verify(decoyHash_.c_str(), password.data(), password.size());
    return std::nullopt;
  }
  // libsodium returns 0 for a match, and reads the salt and limits from the stored text, so hashes
  // made with other limits still verify.
  if (::crypto_pwhash_str_verify(user->hash.c_str(), password.data(), password.size()) != 0) {
    return std::nullopt;
  }
  return user->role;
}

}  // namespace kvortel
