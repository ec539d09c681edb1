#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvortel {

// Viewers see everything and change nothing; operators also run functions and send frames.
enum class WebRole { kViewer, kOperator };

const char* WebRoleName(WebRole role);  // "viewer", "operator"
std::optional<WebRole> ParseWebRole(std::string_view name);

// Letters, digits, '.', '_' and '-', 1 to 64 of them: safe in the file, the journal and a URL.
bool ValidWebUserName(std::string_view name);

struct WebUser {
  std::string name;
  WebRole role = WebRole::kViewer;
  std::string hash;  // crypto_pwhash_str's Argon2id string, salt and parameters included
};

// The users of the web page, as kept in their file: one "NAME:ROLE:HASH" line per user. The file
// holds password hashes, which can be attacked offline, so it is written with mode 0600 and one
// found readable or writable by the group or others is refused rather than used.
class WebUsers {
 public:
  // The users of `fileName`; a missing file has none. Raises kvortel::Error when the file cannot
  // be read, is open to the group or others, or has a line that is no user.
  static WebUsers Load(const std::string& fileName);
  // The same for the web page, which also refuses a file that is there but lists nobody (what
  // --remove-user of the last user leaves): a missing file lets this machine in without a
  // sign-in, an empty one lets nobody in, as a damaged one.
  static WebUsers LoadForPage(const std::string& fileName);

  // Writes the file as one replacement, mode 0600 from creation on. Raises kvortel::Error.
  void Save(const std::string& fileName) const;

  const std::vector<WebUser>& Users() const { return users_; }
  const WebUser* Find(std::string_view name) const;

  // Adds the user or replaces their role and password. Raises kvortel::Error for an invalid
  // name, an empty password, or a hash that could not be made (memory).
  void Set(std::string_view name, WebRole role, std::string_view password);
  bool Remove(std::string_view name);  // false: no such user

  // Whether `name` signs in as before in `other` (the same role and password hash).
  bool SameIn(const WebUsers& other, std::string_view name) const;

  // The user's role when the password is theirs. An unknown name costs as much as a wrong
  // password, so the time taken does not tell which names exist.
  std::optional<WebRole> Verify(std::string_view name, std::string_view password) const;

 private:
  std::vector<WebUser> users_;
  mutable std::string decoyHash_;  // verified against for unknown names, made at first need
};

}  // namespace kvortel
