#include "web/WebUsers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "core/Error.h"
#include "support/TempDir.h"

namespace kvortel {
namespace {

unsigned ModeOf(const std::string& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0) << file;
  return info.st_mode & 07777;
}

std::string LoadError(const std::string& file) {
  try {
    WebUsers::Load(file);
  } catch (const Error& error) {
    return error.what();
  }
  return "loaded";
}

// Users saved and loaded again sign in with their own password and role, and with nothing else;
// the file is the owner's alone, even where a looser one stood, and holds no password.
TEST(WebUsersTest, SavedUsersVerifyTheirOwnPasswordOnly) {
  testing::TempDir dir;
  const std::string file = dir.Write("web-users", "");
  ::chmod(file.c_str(), 0666);
  WebUsers users;
  users.Set("anna", WebRole::kOperator, "correct horse");
  users.Set("bob.k", WebRole::kViewer, "battery staple");
  users.Save(file);
  EXPECT_EQ(ModeOf(file), 0600u);
  const std::string text = dir.Read("web-users");
  EXPECT_EQ(text.find("correct horse"), std::string::npos);
  EXPECT_EQ(text.rfind("anna:operator:$argon2id$", 0), 0u) << text;

  const WebUsers loaded = WebUsers::Load(file);
  const struct {
    const char* name;
    const char* password;
    std::optional<WebRole> role;
  } cases[] = {
      {"anna", "correct horse", WebRole::kOperator},
      {"bob.k", "battery staple", WebRole::kViewer},
      {"anna", "battery staple", std::nullopt},
      {"anna", "correct horse ", std::nullopt},
      {"anna", "", std::nullopt},
      {"Anna", "correct horse", std::nullopt},
      {"carol", "correct horse", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(loaded.Verify(c.name, c.password), c.role) << c.name << " / " << c.password;
  }
}

// Adding a user again replaces their role and password; removing takes them out.
TEST(WebUsersTest, SetReplacesAndRemoveRemoves) {
  WebUsers users;
  users.Set("anna", WebRole::kOperator, "old");
  users.Set("anna", WebRole::kViewer, "new");
  ASSERT_EQ(users.Users().size(), 1u);
  EXPECT_EQ(users.Verify("anna", "old"), std::nullopt);
  EXPECT_EQ(users.Verify("anna", "new"), WebRole::kViewer);
  EXPECT_TRUE(users.Remove("anna"));
  EXPECT_FALSE(users.Remove("anna"));
  EXPECT_EQ(users.Verify("anna", "new"), std::nullopt);
  EXPECT_THROW(users.Set("anna", WebRole::kViewer, ""), Error);
}

TEST(WebUsersTest, UserNames) {
  for (const std::string& name :
       std::initializer_list<std::string>{"anna", "A.b_c-9", std::string(64, 'x')}) {
    EXPECT_TRUE(ValidWebUserName(name)) << name;
  }
  for (const std::string& name :
       std::initializer_list<std::string>{"", std::string(65, 'x'), "an na", "anna:x", "a/b",
                                          "\xd0\xb0\xd0\xbd\xd0\xbd\xd0\xb0", "a\nb"}) {
    EXPECT_FALSE(ValidWebUserName(name)) << name;
    WebUsers users;
    EXPECT_THROW(users.Set(name, WebRole::kViewer, "secret"), Error) << name;
  }
}

// A file the group or others may touch is refused (the hashes can be attacked offline), and so is
// every line that is no user; a missing file has no users, and blank lines and CR LF do no harm.
TEST(WebUsersTest, TheFileIsCheckedOnLoading) {
  testing::TempDir dir;
  const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA";
  const struct {
    std::string text;
    unsigned mode;
    std::string error;  // empty: loads
  } cases[] = {
      {"anna:operator:" + hash + "\n", 0600, ""},
      {"\r\nanna:operator:" + hash + "\r\n\nbob:viewer:" + hash, 0400, ""},
      {"anna:operator:" + hash + "\n", 0640, "mode 0640 lets the group or others"},
      {"anna:operator:" + hash + "\n", 0602, "(chmod 600)"},
      {"anna operator " + hash + "\n", 0600, "line 1: not NAME:ROLE:HASH"},
      {"\nan na:viewer:" + hash + "\n", 0600, "line 2: not a user name"},
      {"anna:admin:" + hash + "\n", 0600, "line 1: the role is neither"},
      {"anna:viewer:$2y$10$abcdefghijklmnopqrstuv\n", 0600, "line 1: not an Argon2id"},
      {"anna:viewer:" + hash + "\nanna:operator:" + hash + "\n", 0600, "'anna' is listed twice"},
  };
  for (const auto& c : cases) {
    const std::string file = dir.Write("web-users", c.text);
    ::chmod(file.c_str(), c.mode);
    const std::string error = LoadError(file);
    if (c.error.empty()) {
      EXPECT_EQ(error, "loaded") << c.text;
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
    }
    ::chmod(file.c_str(), 0600);
  }
  EXPECT_TRUE(WebUsers::Load(dir.Path("missing")).Users().empty());
}

}  // namespace
}  // namespace kvortel
